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

#include <utility>

namespace {
const QString kTrace = QStringLiteral("SocketClientMsg : ");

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
    // The ledger's records are read once at start, on its thread: events wait for them rather
    // than the program waiting.
    if (Ledger && !Ledger->Ready()) {
        if (!std::exchange(FWaitingForLedger, true))
            Ledger->WhenReady([this] {
                FWaitingForLedger = false;
                HandlePendingMessages();
            });
        return;
    }
    FHandlingMessage = true;
    while (!FPendingMessages.isEmpty()) {
        const PendingMessage m = FPendingMessages.takeFirst();
        QJsonObject msg;
        bool counted = false;
        bool played = false;
        try {
            if (AnnounceMessage(m.data, m.type, &msg, &counted, &played))
                FOrders.Take(msg);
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
    FOrders.Run();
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
