/*
 * Builds the hidden controller and brings it to the point where the sign-in window can open. The
 * constructor makes the timers, menu and test buttons, then ties printing, printer state, network
 * and socket events to its methods, and FormCreate runs last because it uses those parts. The
 * error log starts there, while the tray icon and the ledger are made later, on first need. A
 * wake-up from a second start ends in WMShowApp, which brings a window forward or asks for a
 * restart.
 */
#include "app/UFake.h"

#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "exc/ExceptionCapture.h"
#include "platform/IClock.h"
#include "platform/INetworkWatch.h"
#include "platform/Paths.h"
#include "platform/TlsConfig.h"
#include "support/ErrorManager.h"
#include "support/Velbrook_Lib.h"
#include "support/uDebugWin.h"
#include "ui/UiArt.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

// Null until RunBrivantaOrder creates the controller and again once it is deleted, so code that
// may run outside that span tests it first.
Tfm_orderFake* fm_orderFake = nullptr;

// Call it only while dm exists; the pointer is used without a test.
TPrinterWorker& Tfm_orderFake::PrinterWorker() {
    return *dm->PrinterWorker;
}

Tfm_orderFake::Tfm_orderFake(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Tfm_orderFake"));
    buildComponents();
    // Without the data module (a test of the controller alone) nothing prints.
    if (dm)
        FOrders.SetWorker(dm->PrinterWorker);
    FOrders.SetSource(&FOrderSource);
    // The shop and the print settings are read at each call, so a later sign-in or settings change
    // is seen without wiring this again.
    FOrders.Shop = [this] { return SInfo; };
    FOrders.PrintSettings = [this] { return PrintInfo; };
    FOrders.CountersDue = [this] { RefreshDueCounters(); };
    // The printer's answer used the counters' wait so far; the fetch gets a wait of its own, or
    // they would go out ahead of it.
    connect(&FOrders, &TOrderPrinting::fetchStarted, this, [this] {
        // Restarts only a wait that is still running. If the printer's answer took 30 of the 50
        // ms, the fetch gets a full 50 ms and not the remaining 20; a wait that has already fired
        // is left alone.
        if (FCountsDue && FCountsTimer && FCountsTimer->isActive())
            FCountsTimer->start(IClock::instance()->timerInterval(kCountsDelayMs));
    });
    connect(&PrintQueue(), &TPrintQueue::stateChanged, this, &Tfm_orderFake::RefreshPrinterLine);
    // An event whose receipt is held or done has its counters asked now, if not asked yet.
    connect(&PrintQueue(), &TPrintQueue::stateChanged, this, [this] {
        // While the state is Printing the counters stay back, so they do not compete with the
        // receipt; any other state means there is nothing to wait for.
        if (FCountsDue && PrintQueue().state() != TPrintQueue::State::Printing) {
            try {
                // An exception must not leave this slot, or it would travel back into the print
                // queue's emit.
                RefreshDueCounters();
            } catch (...) {
            }
        }
    });

    // Whatever INetworkWatch::instance() returns now is what stays connected, so the watch has to
    // be installed before the controller is created, as RunBrivantaOrder does.
    connect(INetworkWatch::instance(), &INetworkWatch::networkUp, this,
            &Tfm_orderFake::NetworkBack);
    if (dm)
        connect(dm->ScWSClient, &TScWSClient::AfterDisconnect, this, &Tfm_orderFake::SocketDropped);
    FormCreate();
}

Tfm_orderFake::~Tfm_orderFake() {
    // Done in the destructor's body, while the members an attempt may still report to exist.
    EndReconnectAttempt();
}

void Tfm_orderFake::buildComponents() {
    Timer_autotop = new QTimer(this);
    Timer_autotop->setInterval(5000);
    connect(Timer_autotop, &QTimer::timeout, this, &Tfm_orderFake::Timer_autotopTimer);
    Timer_conn = new QTimer(this);
    connect(Timer_conn, &QTimer::timeout, this, &Tfm_orderFake::Timer_connTimer);
    FNetworkCheck = new QTimer(this);
    // Single shot, so one start leads to one check; starting it again while it waits moves that
    // check instead of adding another.
    FNetworkCheck->setSingleShot(true);
    connect(FNetworkCheck, &QTimer::timeout, this, &Tfm_orderFake::NetworkBackCheck);
    Timer_catchUp = new QTimer(this);
    connect(Timer_catchUp, &QTimer::timeout, this, &Tfm_orderFake::Timer_catchUpTimer);
    Timer_poll = new QTimer(this);
    connect(Timer_poll, &QTimer::timeout, this, &Tfm_orderFake::Timer_pollTimer);
    // Pruned once a day as well as at start.
    auto* maintain = new QTimer(this);
    connect(maintain, &QTimer::timeout, this, [this] {
        // The ledger is opened after the timers are built, so it can still be missing here.
        if (Ledger)
            Ledger->Maintain();
    });
    // 24 * 3600 * 1000 is 86,400,000 ms, well within an int. FormCreate does not stop this timer,
    // so it runs for the controller's whole life.
    maintain->start(24 * 3600 * 1000);

    JvPopupMenu = new QMenu(this);
    pop_exit = JvPopupMenu->addAction(QStringLiteral("브리반타 종료"));
    connect(pop_exit, &QAction::triggered, this, &Tfm_orderFake::pop_exitClick);

    auto button = [this](const QString& caption) { return new QPushButton(caption, this); };
    btn_conn = button(QStringLiteral("소켓연결"));
    btn_close = button(QStringLiteral("소켓종료"));
    btn_order = button(QStringLiteral("Order"));
    btn_print = button(QStringLiteral("PrintTest"));
    Button1 = button(QStringLiteral("전체"));
    Button2 = button(QStringLiteral("테이크아웃"));
    Button3 = button(QStringLiteral("매장"));
    Button4 = button(QStringLiteral("배달"));
    connect(btn_conn, &QPushButton::clicked, this, &Tfm_orderFake::btn_connClick);
    connect(btn_close, &QPushButton::clicked, this, &Tfm_orderFake::btn_closeClick);
    connect(btn_order, &QPushButton::clicked, this, &Tfm_orderFake::btn_orderClick);
    connect(btn_print, &QPushButton::clicked, this, &Tfm_orderFake::btn_printClick);
    connect(Button1, &QPushButton::clicked, this, [this] { OrderListClick(QString()); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { OrderListClick(QStringLiteral("TAKEOUT")); });
    connect(Button3, &QPushButton::clicked, this,
            [this] { OrderListClick(QStringLiteral("SHOP")); });
    connect(Button4, &QPushButton::clicked, this,
            [this] { OrderListClick(QStringLiteral("DELIVERY")); });
}

void Tfm_orderFake::FormCreate() {
    // The error log comes first so that everything after it can be recorded.
    TErrorManager::UseErrorManager();
    TErrorManager::Log(QStringLiteral("Tfm_orderFake.FormCreate"));

    // The id is looked up when it is asked for, so it names the shop signed in at that moment and
    // not the empty one of the start.
    ExceptionCapture::Initialize([this] { return SInfo.ShopId; });

    isLogout = false;
    isThreadRun = false;
    // The process's random source, fixed by a test's clock.
    FSchedule = TReconnectSchedule(&IClock::instance()->random());
    SetConnInterval(TReconnectSchedule::kCheckMs);
    // These four timers rest until the signed-in life needs them.
    Timer_conn->stop();
    Timer_catchUp->stop();
    Timer_poll->stop();
    Timer_autotop->stop();
    // Tests the member and does not call Tray(), which would create the icon just to hide it.
    if (JvTrayIcon)
        JvTrayIcon->hide();

    // Once the event loop runs, so the creation completes first.
    QTimer::singleShot(0, this, &Tfm_orderFake::ShowLoginForm);
}

// The first call creates the icon and later calls return the same one. It needs JvPopupMenu, which
// buildComponents has made by then.
QSystemTrayIcon* Tfm_orderFake::Tray() {
    if (!JvTrayIcon) {
        JvTrayIcon = new QSystemTrayIcon(UiArt::ProgramIcon(), this);
        JvTrayIcon->setToolTip(QStringLiteral("브리반타"));
        JvTrayIcon->setContextMenu(JvPopupMenu);
        connect(JvTrayIcon, &QSystemTrayIcon::activated, this, &Tfm_orderFake::JvTrayIconClick);
    }
    return JvTrayIcon;
}

void Tfm_orderFake::OpenLedger() {
    // Both AfterFirstWindow and the sign-in may ask for the ledger; whichever comes second finds
    // it open and changes nothing.
    if (Ledger)
        return;
    // A folder that cannot be created is only traced, and opening the ledger is still tried.
    if (!Velbrook_Lib::ForceDirs(Paths::DataDir()))
        TDebugWindow::Add(QStringLiteral("FormCreate err : cannot create ") + Paths::DataDir());
    Ledger = std::make_unique<TOrderLedger>(Paths::DataDir() + QStringLiteral("/orders.db"),
                                            Paths::RuntimeDir() +
                                                QStringLiteral("/BrivantaOrder-orders.db"));
    // The print journal of earlier versions is taken in once.
    Ledger->Open({Paths::DataDir() + QStringLiteral("/printed.log"),
                  Paths::RuntimeDir() + QStringLiteral("/BrivantaOrder-printed.log")});
    // Reached once per ledger thanks to the early return, so the queue is not followed twice.
    Ledger->Follow(&PrintQueue());
}

void Tfm_orderFake::AfterFirstWindow() {
    TlsConfig::Prepare();
    OpenLedger();
    Velbrook_Lib::DeleteOldFiles(TErrorManager::Path(), 14, QStringLiteral("*.*"));
}

void Tfm_orderFake::Timer_autotopTimer() {
    // Raises the widget only if it is set to stay on top; otherwise other windows may cover it.
    if (WaitForm && WaitForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        WaitForm->raise();
}

void Tfm_orderFake::WMShowApp(int message) {
    if (message != WM_SHOWAPP)
        return;
    // The window on screen comes back from the task bar and to the front.
    const auto bringBack = [](QWidget* w) {
        // Clears only the minimized bit, so a maximized window comes back maximized.
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        w->raise();
        w->activateWindow();
    };
    // A visible sign-in window goes first, even if a waiting-orders widget exists too.
    if (LoginForm && LoginForm->isVisible()) {
        bringBack(LoginForm);
        return;
    }
    if (WaitForm) {
        // A widget hidden while the tray icon is visible is shown again. Hidden without a tray
        // icon, it fails the next test and the call goes on to the restart.
        if (JvTrayIcon && JvTrayIcon->isVisible())
            WaitForm->show();
        if (WaitForm->isVisible()) {
            bringBack(WaitForm);
            return;
        }
    }
    // Must come before the signal: the slot connected in RunBrivantaOrder releases the instance
    // lock, starts the new copy and leaves the event loop, and nothing should be retried or
    // reported meanwhile.
    BeginEnding();
    emit restartRequested();
}
