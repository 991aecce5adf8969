#include "print/PrinterList.h"

#include "platform/IPrinterSystem.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

#include <exception>

namespace {
// The device path of a "serial:" or "parallel:" URI, without its options.
QString devicePath(const QString& deviceUri) {
    QString path = deviceUri.mid(deviceUri.indexOf(QLatin1Char(':')) + 1);
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0)
        path.truncate(query);
    return path;
}

// A device URI may carry a user name and password (smb://user:pw@host/…): never logged.
QString withoutCredentials(const QString& deviceUri) {
    static const QRegularExpression userInfo(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)[^/@]*@"));
    QString s = deviceUri;
    return s.replace(userInfo, QStringLiteral("\\1***@"));
}
} // namespace

QString PrinterListEntry(const QString& queueName, const QString& deviceUri) {
    if (deviceUri.startsWith(QLatin1String("usb:")))
        return queueName;
    if (deviceUri.startsWith(QLatin1String("serial:"))) {
        const QString path = devicePath(deviceUri);
        return path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    }
    if (deviceUri.startsWith(QLatin1String("parallel:")))
        return devicePath(deviceUri);
    return {};
}

QStringList GetPrinterList() {
    QStringList list;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        list << info.portName();
    for (const IPrinterSystem::Queue& q : IPrinterSystem::instance()->Queues()) {
        if (q.deviceUri.isEmpty())
            continue;
        const QString line = QStringLiteral("GetPrinterList : ") + withoutCredentials(q.deviceUri) +
                             QStringLiteral(" / ") + q.name;
        TDebugWindow::Add(line);
        TErrorManager::Log(line);
        const QString entry = PrinterListEntry(q.name, q.deviceUri);
        if (!entry.isEmpty())
            list << entry;
    }
    return list;
}
