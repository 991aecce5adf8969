/*
 * Hands prints to the printer worker and turns failures into log lines and messages for the shop.
 * PrintAsked does not wait for the print; its outcome is handled later in a callback.
 */
#include "print/ReceiptPrint.h"

#include "platform/IMessageBox.h"
#include "platform/StatusLink.h"
#include "print/ISerialPrintPort.h"
#include "print/PrinterWorker.h"
#include "support/ErrorManager.h"

QString DeviceAccessNote(const QString& path) {
    if (!StatusLink::WriteRefused(path))
        return {};
    const QString group = StatusLink::OwnerGroup(path);
    if (group.isEmpty())
        return path + QStringLiteral(" : permission denied; the user may not open it");
    // Both values go in with one arg call, so a percent sign in the path is not taken for a
    // placeholder.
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

void PrintAsked(TPrinterWorker& worker, QObject* context, const QString& printerName,
                const QByteArray& receipt) {
    // The callback captures nothing, so it relies on no local of this call, which is over by then.
    worker.Submit(TPrinterExchange::Print(printerName, receipt), context,
                  [](const TPrinterExchange::Result& r) {
                      if (r.ok)
                          return;
                      // A serial failure goes to the port object if there is one; otherwise the
                      // error is logged here. The message follows in both cases.
                      ISerialPrintPort* port = r.serial ? ISerialPrintPort::instance() : nullptr;
                      if (port)
                          port->LineFailed(r.error);
                      else
                          TErrorManager::LogAndTrace(QStringLiteral("Print : ") + r.error);
                      ShowMessage(PrinterConnectFailedMessage());
                  });
}
