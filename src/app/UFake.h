#pragma once

#include "api/OrderFetch.h"
#include "ledger/OrderLedger.h"
#include "ledger/OrderPrinting.h"
#include "print/PrinterWorker.h"
#include "shared/TPrintInfo.h"
#include "shared/TShop.h"
#include "support/ReconnectSchedule.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class TDesktopNotices;
class QTimer;
class TSocketConnectThread;
class TWaitingOrdersFetch;
struct TWaitingList;

// The controller: the program's main window, never shown. It owns the signed-in shop, the
// print settings, the tray icon and the two timers, and ties windows, socket and printers
// together.
class Tfm_orderFake : public QWidget {
    Q_OBJECT
public:
    // Message a second start sends to the running copy.
    static constexpr int WM_SHOWAPP = 1036;
    // The connection check: +30 s after each failed attempt, never beyond 5 minutes.
    static constexpr int kConnIntervalMax = TReconnectSchedule::kMaxMs;
    // A catch-up that prints more than this many orders tells the shop.
    static constexpr int kCatchUpNoticeAbove = 10;
    // The counters of an event are asked once its receipt is out, so the receipt waits for one
    // exchange instead of three; a print that takes longer (a retry, a question, a slow service)
    // lets them go first after this long.
    static constexpr int kCountsDelayMs = 50;
    // While connected, catch-up also runs at this pace, for events the socket never delivered.
    static constexpr int kCatchUpIntervalMs = TReconnectSchedule::kCatchUpPassMs;

    explicit Tfm_orderFake(QWidget* parent = nullptr);
    ~Tfm_orderFake() override;

    bool isLogout = false;
    TShop SInfo;
    TPrintInfo PrintInfo;
    TSocketConnectThread* SocketConnectThread = nullptr;
    bool isThreadRun = false;

    QTimer* Timer_autotop = nullptr;
    QTimer* Timer_conn = nullptr;
    QTimer* Timer_catchUp = nullptr;
    QTimer* Timer_poll = nullptr;
    // Made when first needed: asking the desktop for a tray takes a while.
    QSystemTrayIcon* JvTrayIcon = nullptr;
    // The desktop's notifications of the printer's state, through the tray's where none.
    TDesktopNotices* FNotices = nullptr;
    QSystemTrayIcon* Tray();
    QMenu* JvPopupMenu = nullptr;
    QAction* pop_exit = nullptr;
    // The developer's test surface; the window is never shown.
    QPushButton* btn_conn = nullptr;
    QPushButton* btn_close = nullptr;
    QPushButton* btn_order = nullptr;
    QPushButton* btn_print = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPlainTextEdit* Memo1 = nullptr; // made by the first order list asked

    // The sign-in window and the waiting-orders widget, once made.
    QPointer<QWidget> LoginForm;
    QPointer<QWidget> WaitForm;
    // The open-order count the widget shows.
    QString TotalCnt = QStringLiteral("0");

    void FormCreate();
    // The ledger opened, once; at the latest when the shop signs in.
    void OpenLedger();
    void Timer_autotopTimer();
    // A second start: show ourselves, or start a fresh copy when nothing is on screen.
    void WMShowApp(int message);

    // Order events.
    void ScWSClientMessage(QObject* Sender, const QByteArray& Data, int MessageType,
                           bool EndOfMessage);

    // The order socket's check and reconnect.
    void Timer_connTimer();
    void SocketConnectRun();
    void SocketConnectFinish(TSocketConnectThread* sender);
    void btn_connClick();
    void btn_closeClick();
    int ConnInterval() const { return FSchedule.Scheduled(); }
    QString SocketUrl() const;

    // The signed-in life.
    void ShowLoginForm();
    void ShowWaitForm();
    void LoginForm_OKLogin();
    // The sign-in cycle's failure box: the socket or the shop could not be had.
    static QString SignInFailedText();
    void SaveForm_Logout();
    void SendForm_Close();
    void Get_Setting();
    void JvTrayIconClick();
    void pop_exitClick();

    // Orders missed while the socket was down, and orders that failed: printed once they can.
    void CatchUp();
    // A catch-up's list is on its way.
    bool CatchingUp() const { return FCatchUp != nullptr; }
    // The socket is open: catch up now, then every kCatchUpIntervalMs from a random phase.
    void CatchUpAfterConnect();
    void Timer_catchUpTimer();
    // The socket down but the service answering: the waiting list, now and then.
    void Timer_pollTimer();
    // The poll's next wait, drawn.
    static int PollWaitMs();
    void RetryFailedOrders();
    // The network came back or the machine woke up: check the connection shortly.
    void NetworkBack();
    // An open line dropped: the first attempt comes after a short random wait.
    void SocketDropped();
    // Every order's fate, from its event to the paper; kept across restarts.
    std::unique_ptr<TOrderLedger> Ledger;
    // What a crash, an exit or a power cut left unfinished: once per run, at the first sign-in.
    void ResumeUnfinished();
    // The receipts waiting to print and what holds them.
    const TPrintQueue& PrintQueue() const { return FOrders.Queue(); }
    TPrintQueue& PrintQueue() { return FOrders.Queue(); }
    // The data module's thread, which does every exchange with the printer and the spooler.
    TPrinterWorker& PrinterWorker();
    // A receipt's copies are on their way to the printer.
    bool Printing() const { return FOrders.Printing(); }

    // The developer's test controls.
    void btn_orderClick();
    void btn_printClick();
    void OrderListClick(const QString& orderType);

signals:
    // Step 4 of a wake-up: the program is to hand over to a new copy of itself and end.
    void restartRequested();
    void totalCntChanged(const QString& count);
    void balloonShown(const QString& text);

private slots:
    // The socket client's message event, wired at sign-in.
    void ScWSClientFrame(const QByteArray& Data, int MessageType, bool EndOfMessage);

private:
    // What can wait until the first window is on screen.
    void AfterFirstWindow();
    struct PendingMessage {
        QByteArray data;
        int type;
    };

    void buildComponents();
    void HandlePendingMessages();
    // Steps up to the print decision: trace, sound, filters. True when it prints; *counted
    // when the event asks for the counters (a text frame that decodes), *played when it
    // started a sound.
    bool AnnounceMessage(const QByteArray& Data, int MessageType, QJsonObject* msg, bool* counted,
                         bool* played);
    // The counters of the event whose receipt prints, if not asked yet.
    void RefreshDueCounters();
    // The widget's count, and the looping sound stopped when no order waits (unless the
    // event started a sound).
    void RefreshCounters(bool played);
    void PrintPendingOrders();
    // The program is ending (exit, termination signal, hand-over): nothing is retried or
    // reported from here on.
    void BeginEnding();
    // The catch-up's list has come: the orders it lists that the ledger lacks are queued.
    void CatchUpListed(const TWaitingList& list, int minutes);
    void RefreshTotalCnt();
    // The printer's state under the widget's count.
    void RefreshPrinterLine();
    // Paper out, a paused queue and receipts held for them: a desktop notification at each
    // change, taken back once the printer is ready.
    void NotePrinterState();
    // The sound chosen for the order type (none for another type), once or looping; true
    // when one started.
    bool PlayOrderSound(const QString& orderType);
    void ShowBalloon(const QString& text);
    void SetConnInterval(int ms);
    // The next check after waitMs, a value drawn by the schedule.
    void SetConnWait(int waitMs);
    void NetworkBackCheck();
    void EndReconnectAttempt();
    // Leaves the signed-in state after a failure or a sign-out: socket closed, timers off.
    void BackToSignIn();
    // Back to the sign-in window after a failed sign-in: told in a box, or, for an automatic
    // sign-in that could not reach the service, waiting there for the network.
    void SignInFailed(bool unreachable, qint64 retryAfterMs = -1);
    // One error-log line when a connect's end differs from the last one noted.
    void NoteSocketOutcome(bool ok, bool unreachable, int httpStatus, const QString& error);
    void NoteSocketClosed(const QString& how);

    TReconnectSchedule FSchedule{nullptr};
    QString FSocketNote;
    // The printer state last told on the desktop ("" while none is).
    QString FNoticeState;
    QTimer* FNetworkCheck = nullptr;
    QList<PendingMessage> FPendingMessages;
    // Events announced and waiting for their fetch and print, their copies, spooler jobs and
    // retries.
    TOrderPrinting FOrders{Ledger};
    // The order query, one request per fetch.
    TOrderFetch FOrderSource{[this] { return SInfo; }};
    // The service refused the paged list on this connection: catch-up asks for the whole list.
    bool FCatchUpWithoutPages = false;
    bool FHandlingMessage = false;
    bool FWaitingForLedger = false;
    // Counters wait until the event's first receipt is out, or until kCountsDelayMs passed.
    bool FCountsDue = false;
    bool FCountsPlayed = false;
    QTimer* FCountsTimer = nullptr;
    bool FHoldMessages = false;
    bool FFirstShown = false;
    bool FEnding = false;
    // The list of a catch-up on its way: a second one meanwhile would queue the same orders.
    TWaitingOrdersFetch* FCatchUp = nullptr;
    // The wait the service asked for at the last list query (0: none).
    qint64 FListRetryAfterMs = 0;
};

extern Tfm_orderFake* fm_orderFake;
