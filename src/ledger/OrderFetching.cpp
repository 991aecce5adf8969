// The fetch of an order's receipt: one request at a time, paused by timers between attempts, so
// the program goes on while the service answers.
#include "ledger/OrderPrinting.h"

#include "api/JsonRead.h"
#include "ledger/OrderLedger.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "print/ReceiptLayout.h"
#include "shared/TPrintInfo.h"
#include "shared/TShop.h"
#include "support/ReconnectSchedule.h"
#include "support/uDebugWin.h"

#include <QTimer>

namespace {
const QString kTrace = QStringLiteral("SocketClientMsg : ");

using JsonRead::Member;
} // namespace

bool TOrderPrinting::StartJob(const QJsonObject& event) {
    QJsonObject msg = event;
    const std::optional<TOrderLedger::Record> record = FLedger->ToPrint(&msg);
    if (!record) {
        TDebugWindow::Add(kTrace + QStringLiteral("already printed"));
        return false;
    }
    if (!FSource) {
        TDebugWindow::Add(kTrace + QStringLiteral("nowhere to fetch the order from"));
        return false;
    }
    // What was asked of the ledger before this order's own steps: its first byte waits for it.
    FFetch = Fetch{record->key, msg, record->done, 0, FLedger->Asked()};
    FetchAttempt();
    return true;
}

void TOrderPrinting::FetchAttempt() {
    if (!FFetch)
        return;
    if (FEnding) {
        EndFetch();
        return;
    }
    emit fetchStarted();
    FSource->Fetch(
        Member(FFetch->event, "token"), this,
        // The held announcement is written while the request is on its way.
        [this] { FLedger->Settle(); }, [this](const IOrderSource::Answer& a) { Fetched(a); });
}

void TOrderPrinting::Fetched(const IOrderSource::Answer& a) {
    // Also when the exchange never began.
    FLedger->Settle();
    if (!FFetch)
        return;
    if (FEnding) {
        EndFetch();
        return;
    }
    const TOrderInfo& order = a.order;
    if (order.errMsg.isEmpty()) {
        // The first byte follows every step of the orders before it on disk (the last one
        // printed and synced): a crash or a power cut then prints again at most the order on
        // its way. By the time an answer came they are, as a rule; its own steps are not
        // waited for.
        FLedger->WhenWritten(FFetch->before, [this, order] { PrintFetched(order); });
        return;
    }
    TDebugWindow::Add(QStringLiteral("SocketClientMsg errMsg : ") + order.errMsg);
    // An order that does not exist is not asked for again.
    if (order.errMsg == QStringLiteral("결과없음")) {
        FLedger->Set(FFetch->key, TOrderLedger::State::GivenUp, QStringLiteral("no such order"));
        EndFetch();
        return;
    }
    if (a.retryAfterMs >= 0) {
        // The service is busy and said when to come back: a wait, not a failure.
        const int wait =
            TReconnectSchedule(&IClock::instance()->random()).RetryAfter(a.retryAfterMs);
        TDebugWindow::Add(kTrace + QStringLiteral("service busy, asked again in %1 ms").arg(wait));
        FLedger->Set(FFetch->key, TOrderLedger::State::Waiting, QStringLiteral("busy"));
        countersDue();
        FFetchPause->start(IClock::instance()->timerInterval(wait));
        return;
    }
    ++FFetch->failures;
    TDebugWindow::Add(QStringLiteral("SocketClientMsg retry : ") +
                      QString::number(FFetch->failures));
    countersDue();
    if (FFetch->failures < kFetchAttempts) {
        FFetchPause->start(IClock::instance()->timerInterval(kFetchPauseMs));
        return;
    }
    // The last attempt's pause passes before the order waits for the retry schedule.
    QTimer::singleShot(IClock::instance()->timerInterval(kFetchPauseMs), this, [this] {
        if (!FFetch)
            return;
        const Fetch f = *std::exchange(FFetch, std::nullopt);
        if (!FEnding) {
            // Once per order, however many retry rounds it fails; one box on screen at a time.
            if (!FFailureShown.contains(f.key)) {
                FFailureShown.insert(f.key);
                ShowNotice(QStringLiteral(
                    "오류가 발생했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요."));
            }
            ScheduleRetry(f.event);
        }
        FQueue.JobDone();
    });
}

void TOrderPrinting::PrintFetched(const TOrderInfo& order) {
    if (!FFetch)
        return;
    if (FEnding) {
        EndFetch();
        return;
    }
    const Fetch f = *std::exchange(FFetch, std::nullopt);
    FLedger->Set(f.key, TOrderLedger::State::Fetched);
    FFailureShown.remove(f.key);
    const TShop shop = Shop ? Shop() : TShop{};
    const TPrintInfo info = PrintSettings ? PrintSettings() : TPrintInfo{};
    // PrintCnt is the number of extra copies; a negative one prints nothing.
    if (!PrintCopies(f.event, MakeOrderReceipt(order, shop), shop.PrinterName, info.PrintCnt + 1,
                     f.done))
        FQueue.JobDone();
}

void TOrderPrinting::EndFetch() {
    FFetch.reset();
    FFetchPause->stop();
    FQueue.JobDone();
}
