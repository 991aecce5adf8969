/*
 * Sends a receipt requested by hand to the printer worker and builds the texts that explain a
 * failure. The worker's result comes back to a callback, which reports the error and shows a box.
 * The same result carries the group name of a device that refused the user, and the message
 * builders add a line about that group when it is set.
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
    // No group is known, so the note leaves out the command that would need one.
    if (group.isEmpty())
        return path + QStringLiteral(" : permission denied; the user may not open it");
    // The command as whoever set up the PC types it, for this user.
    return QStringLiteral("%1 : permission denied; the device belongs to the group %2, add the "
                          "user to the %2 group (sudo usermod -aG %2 %3) and sign in again")
        .arg(path, group, StatusLink::UserName());
}

// Also empty when the write is refused but no owner group is found, so an empty result alone does
// not prove access.
QString DeviceAccessGroup(const QString& path) {
    return StatusLink::WriteRefused(path) ? StatusLink::OwnerGroup(path) : QString();
}

QString PrinterAccessLine(const QString& group) {
    return QStringLiteral("이 사용자에게는 프린터 포트를 사용할 권한이 없습니다(%1 그룹). PC를 "
                          "설정한 분께 이 사용자를 %1 그룹에 추가해 달라고 요청한 뒤 다시 "
                          "로그인하세요.")
        .arg(group);
}

namespace {
QString WithAccessLine(const QString& text, const TPrinterExchange::Result& r) {
    return r.accessGroup.isEmpty() ? text
                                   : text + QLatin1Char('\n') + PrinterAccessLine(r.accessGroup);
}
} // namespace

QString PrintRetryQuestion() {
    return QStringLiteral("프린터 출력에 실패했습니다. 다시 출력하시겠습니까?");
}

QString PrintRetryQuestion(const TPrinterExchange::Result& r) {
    return WithAccessLine(PrintRetryQuestion(), r);
}

QString PrinterConnectFailedMessage() {
    return QStringLiteral("프린터 연결에 실패했습니다. 프린터 설정을 확인 후 다시 시도하세요.");
}

QString PrinterConnectFailedMessage(const TPrinterExchange::Result& r) {
    return WithAccessLine(PrinterConnectFailedMessage(), r);
}

void PrintAsked(TPrinterWorker& worker, QObject* context, const QString& printerName,
                const QByteArray& receipt) {
    worker.Submit(TPrinterExchange::Print(printerName, receipt), context,
                  [](const TPrinterExchange::Result& r) {
                      if (r.ok)
                          return;
                      // Only a serial result looks up the port object; with no instance the error
                      // still reaches the log through the else branch.
                      ISerialPrintPort* port = r.serial ? ISerialPrintPort::instance() : nullptr;
                      if (port)
                          port->LineFailed(r.error);
                      else
                          TErrorManager::LogAndTrace(QStringLiteral("Print : ") + r.error);
                      ShowMessage(PrinterConnectFailedMessage(r));
                  });
}
