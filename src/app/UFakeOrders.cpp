// Order events from the socket: counters, sound, print filters, fetch and print.
#include "app/UFake.h"

#include "api/JsonRead.h"
#include "api/OrderEvent.h"
#include "api/fun.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "platform/ISoundPlayer.h"
#include "print/ReceiptLayout.h"
#include "support/uDebugWin.h"

#include <QJsonObject>
#include <QTimer>

namespace {
const QString kTrace = QStringLiteral("SocketClientMsg : ");
// The counters of an event are asked once its receipt is out, so the receipt waits for one
// exchange instead of three; a print that takes longer (a retry, a question, a slow service)
// lets them go first after this long.
constexpr int kCountsDelayMs = 50;

// A member by the service's reading rules; a missing one ends the handling.
using JsonRead::Member;
} // namespace

void Tfm_orderFake::ScWSClientMessage(QObject* Sender, const QByteArray& Data, int MessageType,
                                      bool EndOfMessage) {
    Q_UNUSED(Sender);
    Q_UNUSED(EndOfMessage);
    FPendingMessages.append({Data, MessageType});
    HandlePendingMessages();
}

void Tfm_orderFake::HandlePendingMessages() {
    // Events are announced one at a time, in arrival order: those that come while one is
    // announced (the count queries keep the event loop running) wait their turn instead of
    // nesting without bound. While signing in they wait until the print settings and ports
    // are loaded.
    if (FHandlingMessage || FHoldMessages)
        return;
    FHandlingMessage = true;
    while (!FPendingMessages.isEmpty()) {
        const PendingMessage m = FPendingMessages.takeFirst();
        QJsonObject msg;
        bool counted = false;
        bool played = false;
        try {
            if (AnnounceMessage(m.data, m.type, &msg, &counted, &played)) {
                // Committed before it waits in the queue: from here on a restart finds it. One
                // that is fetched at once is committed while its fetch is on its way.
                const bool fetchedAtOnce =
                    PrintQueue().state() == TPrintQueue::State::Idle && PrintQueue().isEmpty();
                if (Ledger->Announce(&msg, fetchedAtOnce ? TOrderLedger::Write::WithTheFetch
                                                         : TOrderLedger::Write::Now))
                    PrintQueue().append(msg);
                else
                    TDebugWindow::Add(kTrace + QStringLiteral("already printed"));
            }
        } catch (...) {
            // Reported when raised; the handling of this message just ends here.
        }
        if (!counted)
            continue;
        // An event that prints now has its counters asked once its receipt is out; one that
        // waits behind another receipt (or prints nothing) has them asked at once.
        if (PrintQueue().state() != TPrintQueue::State::Idle || PrintQueue().isEmpty()) {
            try {
                RefreshCounters(played);
            } catch (...) {
            }
            continue;
        }
        FCountsDue = true;
        FCountsPlayed = played;
        if (!FCountsTimer) {
            FCountsTimer = new QTimer(this);
            FCountsTimer->setSingleShot(true);
            connect(FCountsTimer, &QTimer::timeout, this, [this] {
                // The printer's answer comes first: the receipt still waits for one exchange.
                if (PrintQueue().Asking() && !Printing()) {
                    FCountsTimer->start(IClock::instance()->timerInterval(kCountsDelayMs));
                    return;
                }
                try {
                    RefreshDueCounters();
                } catch (...) {
                }
            });
        }
        FCountsTimer->start(IClock::instance()->timerInterval(kCountsDelayMs));
        // Events that arrive while this one prints are announced and counted at once.
        FHandlingMessage = false;
        PrintPendingOrders();
        // Unless the fetch wrote it: the queue holds the order, or asks the printer first.
        Ledger->Settle();
        FHandlingMessage = true;
        // A receipt still on its way asks them once it is out, or after kCountsDelayMs.
        if (PrintQueue().state() == TPrintQueue::State::Printing)
            continue;
        try {
            RefreshDueCounters();
        } catch (...) {
        }
    }
    FHandlingMessage = false;
    PrintPendingOrders();
}

void Tfm_orderFake::RefreshDueCounters() {
    if (FCountsTimer)
        FCountsTimer->stop();
    if (!FCountsDue)
        return;
    FCountsDue = false;
    RefreshCounters(FCountsPlayed);
}

void Tfm_orderFake::RefreshCounters(bool played) {
    RefreshTotalCnt();
    // Stopping before the event's own sound started, as the counters once came first, would
    // have left that sound playing.
    if (GetWaitCnt(SInfo) == 0 && !played)
        ISoundPlayer::instance()->stop();
}

void Tfm_orderFake::PrintPendingOrders() {
    // Receipts come out one at a time in arrival order, apart from the announcing: an event
    // that arrives while a fetch runs, a question waits (the serial reprint question) or the
    // printer holds them is heard and counted at once, and its receipt follows once the one
    // before is done.
    if (FHoldMessages || FEnding)
        return;
    PrintQueue().Run();
}

void Tfm_orderFake::ScWSClientFrame(const QByteArray& Data, int MessageType, bool EndOfMessage) {
    ScWSClientMessage(sender(), Data, MessageType, EndOfMessage);
}

bool Tfm_orderFake::PlayOrderSound(const QString& orderType) {
    const QString file = orderType == QLatin1String("DELIVERY")  ? SInfo.SoundFile_D
                         : orderType == QLatin1String("TAKEOUT") ? SInfo.SoundFile_T
                         : orderType == QLatin1String("SHOP")    ? SInfo.SoundFile_S
                                                                 : QString();
    if (file.isEmpty())
        return false;
    if (SInfo.Sound_Repeat == 2)
        ISoundPlayer::instance()->playLoop(file);
    else
        ISoundPlayer::instance()->playOnce(file);
    return true;
}

void Tfm_orderFake::RefreshTotalCnt() {
    TotalCnt = GetTotalCnt(SInfo);
    emit totalCntChanged(TotalCnt);
}

bool Tfm_orderFake::AnnounceMessage(const QByteArray& Data, int MessageType, QJsonObject* out,
                                    bool* counted, bool* played) {
    TDebugWindow::Add(MessageType == 0   ? QStringLiteral("SocketClientMsg Type = mtBinary")
                      : MessageType == 1 ? QStringLiteral("SocketClientMsg Type = mtText")
                                         : QStringLiteral("SocketClientMsg Type = mtClose"));
    if (MessageType != 0 && MessageType != 1)
        return false;
    const std::optional<QString> read = OrderEventText(Data);
    if (!read)
        return false;
    const QString text = *read;
    TDebugWindow::Add(kTrace + text);
    *counted = true;

    const QJsonObject msg = JsonRead::Answer(text);
    TDebugWindow::Add(kTrace + Member(msg, "token"));

    if (Member(msg, "status") == QLatin1String("ORDER") &&
        Member(msg, "type") != QLatin1String("direct")) {
        if (WaitForm)
            WaitForm->show();
        *played = PlayOrderSound(Member(msg, "order_type"));
    }

    if (!TOrderPrinting::Wanted(msg, PrintInfo))
        return false;
    *out = msg;
    return true;
}

bool Tfm_orderFake::FetchAndPrint(const QJsonObject& event) {
    QJsonObject msg = event;
    const std::optional<TOrderLedger::Record> record = Ledger->ToPrint(&msg);
    if (!record) {
        TDebugWindow::Add(kTrace + QStringLiteral("already printed"));
        return false;
    }
    const QString key = record->key;
    // The printer's answer used the counters' wait so far; the fetch gets a wait of its own,
    // or they would go out at the fetch's first turn of the event loop, ahead of it.
    if (FCountsDue && FCountsTimer && FCountsTimer->isActive())
        FCountsTimer->start(IClock::instance()->timerInterval(kCountsDelayMs));
    int failures = 0;
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
        const TOrderInfo order =
            GetOrderInfo(Member(msg, "token"), SInfo, [this] { Ledger->Settle(); });
        // Also when the exchange never began, before the wait for the next attempt.
        Ledger->Settle();
        if (order.errMsg.isEmpty()) {
            Ledger->Set(key, TOrderLedger::State::Fetched);
            // PrintCnt is the number of extra copies; a negative one prints nothing.
            return FOrders.PrintCopies(msg, MakeOrderReceipt(order, SInfo), SInfo.PrinterName,
                                       PrintInfo.PrintCnt + 1, record->done);
        }
        TDebugWindow::Add(QStringLiteral("SocketClientMsg errMsg : ") + order.errMsg);
        // An order that does not exist, or a program that is ending, is not asked for again.
        if (order.errMsg == QStringLiteral("결과없음")) {
            Ledger->Set(key, TOrderLedger::State::GivenUp, QStringLiteral("no such order"));
            return false;
        }
        if (FEnding)
            return false;
        ++failures;
        TDebugWindow::Add(QStringLiteral("SocketClientMsg retry : ") + QString::number(failures));
        RefreshDueCounters();
        IClock::instance()->pause(1000);
    }
    if (failures >= kFetchAttempts && !FEnding) {
        ShowMessage(
            QStringLiteral("오류가 발생했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요."));
        FOrders.ScheduleRetry(msg);
    }
    return false;
}
