#include "print/PrinterKind.h"

TPrinterKind PrinterKind(const QString& printerName) {
    for (const char* prefix : {"COM", "tty", "/dev/tty", "/dev/pts/", "/dev/serial/"})
        if (printerName.startsWith(QLatin1String(prefix)))
            return TPrinterKind::Serial;
    if (printerName.startsWith(QLatin1String("LPT")) || printerName.startsWith(QLatin1Char('/')))
        return TPrinterKind::Device;
    return TPrinterKind::Spooler;
}

QString PrinterDevicePath(const QString& printerName) {
    if (!printerName.startsWith(QLatin1String("LPT")))
        return printerName;
    // Only the port number may follow: the name must not lead to some file of its own.
    const QString number = printerName.mid(3);
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok || n < 1 || number != QString::number(n))
        return {};
    return QStringLiteral("/dev/lp%1").arg(n - 1);
}
