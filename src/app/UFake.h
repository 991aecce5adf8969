#pragma once

#include "shared/TPrintInfo.h"
#include "shared/TShop.h"

#include <QPointer>
#include <QWidget>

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

    void FormCreate();
    void Timer_autotopTimer();
    // A second start: show ourselves, or start a fresh copy when nothing is on screen.
    void WMShowApp(int message);

signals:
    // Step 4 of a wake-up: the program is to hand over to a new copy of itself and end.
    void restartRequested();

private:
    void buildComponents();
};

extern Tfm_orderFake* fm_orderFake;
