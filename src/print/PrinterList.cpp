/*
 * Builds the list of printer names to choose from, in the forms PrinterKind tells apart.
 * LocalPrinterList gathers serial ports and USB printer devices at once, and AddQueueEntries
 * appends what PrinterListEntry makes of the spooler's queues. The USB folder is a setting shared
 * by the whole file and read anew at each listing.
 */
#include "print/PrinterList.h"

#include "platform/IPrinterSystem.h"
#include "platform/SerialNames.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <exception>

namespace {
QString usbFolder;

// The device path of a "serial:" or "parallel:" URI, without its options.
QString devicePath(const QString& deviceUri) {
    // "serial:/dev/ttyS0?baud=9600" becomes "/dev/ttyS0".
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

void SetUsbPrinterFolder(const QString& folder) {
    usbFolder = folder;
}

QString UsbPrinterFolder() {
    return usbFolder.isEmpty() ? QStringLiteral("/dev/usb") : usbFolder;
}

QStringList UsbPrinterDevices() {
    static const QRegularExpression lpName(QStringLiteral("^lp([0-9]+)$"));
    const QDir dir(UsbPrinterFolder());
    QList<std::pair<int, QString>> found;
    // Device nodes are neither regular files nor folders; QDir::System is what lists them.
    for (const QString& name : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch m = lpName.match(name);
        if (m.hasMatch())
            found.append({m.captured(1).toInt(), dir.filePath(name)});
    }
    // Sorted by the number, so lp2 comes before lp10; as text it would be the other way round.
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto& f : found)
        out << f.second;
    return out;
}

// A usb: queue keeps its name and so prints through the spooler. "serial:/dev/ttyS0" becomes
// "ttyS0" and "parallel:/dev/lp0" becomes "/dev/lp0", names that PrinterKind sends to the port or
// device directly. Other schemes give no entry.
QString PrinterListEntry(const QString& queueName, const QString& deviceUri) {
    if (deviceUri.startsWith(QLatin1String("usb:")))
        return queueName;
    if (deviceUri.startsWith(QLatin1String("serial:"))) {
        const QString path = devicePath(deviceUri);
        // The short form is the one QSerialPortInfo uses, so AddQueueEntries can recognise a port
        // already listed.
        return path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    }
    if (deviceUri.startsWith(QLatin1String("parallel:")))
        return devicePath(deviceUri);
    return {};
}

QStringList LocalPrinterList() {
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << info.portName();
    // The names that stay with the adapter come first: ttyUSB numbers change on a replug.
    QStringList list = SerialNames::StableFirst(ports);
    // A USB receipt printer prints through its device file even without a spooler queue.
    for (const QString& device : UsbPrinterDevices()) {
        TDebugWindow::Add(QStringLiteral("GetPrinterList : ") + device);
        list << device;
    }
    return list;
}

void AddQueueEntries(QStringList& list, const QList<IPrinterSystem::Queue>& queues) {
    for (const IPrinterSystem::Queue& q : queues) {
        if (q.deviceUri.isEmpty())
            continue;
        const QString line = QStringLiteral("GetPrinterList : ") + withoutCredentials(q.deviceUri) +
                             QStringLiteral(" / ") + q.name;
        TDebugWindow::Add(line);
        TErrorManager::Log(line);
        // Logging comes before this choice, so a queue that is not offered still shows in the log
        // with its URI.
        const QString entry = PrinterListEntry(q.name, q.deviceUri);
        if (!entry.isEmpty() && !list.contains(entry))
            list << entry;
    }
}
