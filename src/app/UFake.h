#pragma once

#include "print/PrintJournal.h"
#include "print/PrintQueue.h"
#include "print/SpoolerJobWatch.h"
#include "shared/TOrderInfo.h"
#include "shared/TPrintInfo.h"
#include "shared/TShop.h"

#include <QByteArray>
#include <QDateTime>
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
class QTimer;
class TSocketConnectThread;

// The controller: the program's main window, never shown. It owns the signed-in shop, the
// print settings, the tray icon and the two timers, and ties windows, socket and printers
// together.
class Tfm_orderFake : public QWidget {
    Q_OBJECT
public:
    // Message a second start sends to the running copy.
    static constexpr int WM_SHOWAPP = 1036;
    // The connection check: +30 s after each failed attempt, never beyond 5 minutes.
    static constexpr int kConnIntervalStep = 30000;
    static constexpr int kConnIntervalMax = 300000;
    static constexpr int kFetchAttempts = 5;
    // Failed orders are tried again after 30 s, 60 s, ... at most 5 minutes apart.
    static constexpr int kRetryPauseStep = 30000;
    static constexpr int kRetryPauseMax = 300000;
    // Orders printed by one catch-up at most.
    static constexpr int kCatchUpMax = 20;

    explicit Tfm_orderFake(QWidget* parent = nullptr);
    ~Tfm_orderFake() override;

    bool isLogout = false;
    TShop SInfo;
    TPrintInfo PrintInfo;
    TSocketConnectThread* SocketConnectThread = nullptr;
    bool isThreadRun = false;

    QTimer* Timer_autotop = nullptr;
    QTimer* Timer_conn = nullptr;
    QSystemTrayIcon* JvTrayIcon = nullptr;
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
    QPlainTextEdit* Memo1 = nullptr;

    // The sign-in window and the waiting-orders widget, once made.
    QPointer<QWidget> LoginForm;
    QPointer<QWidget> WaitForm;
    // The open-order count the widget shows.
    QString TotalCnt = QStringLiteral("0");

    void FormCreate();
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
    int ConnInterval() const { return FConnInterval; }
    QString SocketUrl() const;

    // The signed-in life.
    void ShowLoginForm();
    void ShowWaitForm();
    void LoginForm_OKLogin();
    void SaveForm_Logout();
    void SendForm_Close();
    void Get_Setting();
    void JvTrayIconClick();
    void pop_exitClick();

    // Orders missed while the socket was down, and orders that failed: printed once they can.
    void CatchUp();
    void RetryFailedOrders();
    // The network came back or the machine woke up: check the connection now.
    void NetworkBack();
    // The printed events, so that none prints twice.
    std::unique_ptr<TPrintJournal> PrintJournal;
    // The receipts waiting to print and what holds them.
    const TPrintQueue& PrintQueue() const { return FPrintQueue; }
    TPrintQueue& PrintQueue() { return FPrintQueue; }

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
    void FetchAndPrint(const QJsonObject& msg);
    void PrintCopies(const TOrderInfo& order, const QJsonObject& msg);
    void Journal(const QJsonObject& msg);
    // A watched spooler job ended: journaled when it completed, else tried again later.
    void SpoolerJobEnded(const QJsonObject& msg, bool completed, TPrinterState state);
    // Keeps an event whose fetch or print failed for a later try.
    void ScheduleRetry(const QJsonObject& msg);
    // The program is ending (exit, termination signal, hand-over): nothing is retried or
    // reported from here on.
    void BeginEnding();
    void RefreshTotalCnt();
    // The printer's state under the widget's count.
    void RefreshPrinterLine();
    // The sound chosen for the order type (none for another type), once or looping; true
    // when one started.
    bool PlayOrderSound(const QString& orderType);
    void ShowBalloon(const QString& text);
    void SetConnInterval(int ms);
    void EndReconnectAttempt();
    // Leaves the signed-in state after a failure or a sign-out: socket closed, timers off.
    void BackToSignIn();

    int FConnInterval = 30000;
    QList<PendingMessage> FPendingMessages;
    // Events announced and waiting for their fetch and print, in arrival order.
    TPrintQueue FPrintQueue;
    // Spooler jobs until they are done; the event is journaled once its job completed.
    TSpoolerJobWatch FJobWatch;
    bool FHandlingMessage = false;
    // Counters wait until the event's first receipt is out, or until kCountsDelayMs passed.
    bool FCountsDue = false;
    bool FCountsPlayed = false;
    QTimer* FCountsTimer = nullptr;
    bool FHoldMessages = false;
    bool FEnding = false;
    // Failed events waiting for their next try, when it is due, and the pause before the next.
    QList<QJsonObject> FRetryOrders;
    QDateTime FRetryDue;
    int FRetryPauseMs = kRetryPauseStep;
};

extern Tfm_orderFake* fm_orderFake;
