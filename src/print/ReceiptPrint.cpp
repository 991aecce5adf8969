#include "print/ReceiptPrint.h"

#include "platform/IMessageBox.h"
#include "platform/StatusLink.h"
#include "print/ISerialPrintPort.h"
#include "print/InOutError.h"
#include "print/PrinterWorker.h"
#include "support/ErrorManager.h"

#include <QFile>

namespace {
// The receipt followed by CR LF into the device file of printerName.
void writeDevice(const QString& printerName, const QByteArray& receipt) {
    const QString path = PrinterDevicePath(printerName);
    if (path.isEmpty())
        throw InOutError("not a printer device: " + printerName.toStdString());
    // A device that is not there (the printer unplugged) is a failure, not a new file in /dev.
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (path.startsWith(QLatin1String("/dev/")))
        mode |= QIODevice::ExistingOnly;
    QFile f(path);
    if (!f.open(mode)) {
        const QString note = DeviceAccessNote(path);
        if (!note.isEmpty())
            TErrorManager::LogAndTrace(note);
        throw InOutError("cannot open " + path.toStdString() + ": " +
                         f.errorString().toStdString());
    }
    const QByteArray data = receipt + QByteArrayLiteral("\r\n");
    if (f.write(data) != data.size() || !f.flush())
        throw InOutError("cannot write " + path.toStdString() + ": " +
                         f.errorString().toStdString());
    f.close();
    if (f.error() != QFileDevice::NoError)
        throw InOutError("cannot close " + path.toStdString() + ": " +
                         f.errorString().toStdString());
}

// Opens, writes and closes the printer port; true when it went wrong.
bool printSerial(const QByteArray& receipt) {
    ISerialPrintPort* port = ISerialPrintPort::instance();
    return port ? port->PrintOnPort(receipt) : true;
}

// The shop hears of a printer that failed; one notice on screen is enough for a run of them.
void tellPrinterFailed() {
    ShowNotice(PrinterConnectFailedMessage());
}

bool printRaw(const QString& printerName, const QByteArray& receipt, int* jobId = nullptr) {
    TPrinterHandle printer = RawPrintOpen(printerName);
    if (!printer) {
        tellPrinterFailed();
        return false;
    }
    // A short or failed write is logged there; the job is ended either way.
    const bool written = RawPrintWriteStr(printer.get(), receipt);
    if (!RawPrintClose(std::move(printer), jobId) || !written) {
        tellPrinterFailed();
        return false;
    }
    return true;
}
} // namespace

QString DeviceAccessNote(const QString& path) {
    if (!StatusLink::WriteRefused(path))
        return {};
    const QString group = StatusLink::OwnerGroup(path);
    if (group.isEmpty())
        return path + QStringLiteral(" : permission denied; the user may not open it");
    return QStringLiteral("%1 : permission denied; the device belongs to the group %2, add the "
                          "user to the %2 group (usermod -aG %2 <user>) and sign in again")
        .arg(path, group);
}

QString PrintRetryQuestion() {
    return QStringLiteral("프린터 출력에 실패했습니다. 다시 출력하시겠습니까?");
}

QString PrinterConnectFailedMessage() {
    return QStringLiteral("프린터 연결에 실패했습니다. 프린터 설정을 확인 후 다시 시도하세요.");
}

bool PrintOrder(const TOrderInfo& order, const TShop& shop, int* spoolerJob) {
    if (spoolerJob)
        *spoolerJob = 0;
    switch (PrinterKind(shop.PrinterName)) {
    case TPrinterKind::Serial:
        return ComPrintOrder(order, shop);
    case TPrinterKind::Device:
        return LptPrintOrder(order, shop);
    case TPrinterKind::Spooler:
        return RawPrintOrder(order, shop, spoolerJob);
    }
    return false;
}

void PrintTest(const QString& printerName, const TShop& shop) {
    switch (PrinterKind(printerName)) {
    case TPrinterKind::Serial:
        ComPrintTest(shop);
        break;
    case TPrinterKind::Device:
        LptPrintTest(printerName, shop);
        break;
    case TPrinterKind::Spooler:
        RawPrintTest(printerName, shop);
        break;
    }
}

void PrintAsked(TPrinterWorker& worker, QObject* context, const QString& printerName,
                const QByteArray& receipt) {
    worker.Submit(TPrinterExchange::Print(printerName, receipt), context,
                  [](const TPrinterExchange::Result& r) {
                      if (r.ok)
                          return;
                      ISerialPrintPort* port = r.serial ? ISerialPrintPort::instance() : nullptr;
                      if (port)
                          port->LineFailed(r.error);
                      else
                          TErrorManager::LogAndTrace(QStringLiteral("Print : ") + r.error);
                      ShowMessage(PrinterConnectFailedMessage());
                  });
}

bool ComPrintOrder(const TOrderInfo& order, const TShop& shop) {
    // Each answer OK prints the whole receipt again from a fresh open.
    while (printSerial(MakeOrderReceipt(order, shop))) {
        if (!AskOkCancel(PrintRetryQuestion()))
            return false;
    }
    return true;
}

void ComPrintTest(const TShop& shop) {
    if (printSerial(MakeTestReceipt(shop)))
        ShowMessage(PrinterConnectFailedMessage());
}

bool LptPrintOrder(const TOrderInfo& order, const TShop& shop) {
    try {
        writeDevice(shop.PrinterName, MakeOrderReceipt(order, shop));
        return true;
    } catch (const InOutError&) {
        // Reported when raised; the shop is told here.
        tellPrinterFailed();
        return false;
    }
}

void LptPrintTest(const QString& printerName, const TShop& shop) {
    writeDevice(printerName, MakeTestReceipt(shop));
}

bool RawPrintOrder(const TOrderInfo& order, const TShop& shop, int* spoolerJob) {
    return printRaw(shop.PrinterName, MakeOrderReceipt(order, shop), spoolerJob);
}

void RawPrintTest(const QString& printerName, const TShop& shop) {
    printRaw(printerName, MakeTestReceipt(shop));
}
