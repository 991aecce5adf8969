#pragma once

#include <QString>
#include <QStringList>

// The basic settings of a serial port, as the texts of its INI section.
struct TComSettings {
    QString Port = QStringLiteral("COM1");
    // One of BaudRates(), or "Custom" with CustomBaudRate.
    QString BaudRate = QStringLiteral("9600");
    qint32 CustomBaudRate = 0;
    QString StopBits = QStringLiteral("1");
    QString DataBits = QStringLiteral("8");
    QString Parity = QStringLiteral("None");
    QString FlowControl = QStringLiteral("None");

    bool operator==(const TComSettings&) const = default;

    // The baud-rate texts offered besides "Custom".
    static QStringList BaudRates();
};
