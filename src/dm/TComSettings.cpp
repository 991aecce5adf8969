/*
 * Builds a new list at each call, from "110" up to "256000", so a caller can append to its copy,
 * as the port's check does with "Custom".
 */
#include "dm/TComSettings.h"

QStringList TComSettings::BaudRates() {
    return {QStringLiteral("110"),    QStringLiteral("300"),    QStringLiteral("600"),
            QStringLiteral("1200"),   QStringLiteral("2400"),   QStringLiteral("4800"),
            QStringLiteral("9600"),   QStringLiteral("14400"),  QStringLiteral("19200"),
            QStringLiteral("38400"),  QStringLiteral("56000"),  QStringLiteral("57600"),
            QStringLiteral("115200"), QStringLiteral("128000"), QStringLiteral("256000")};
}
