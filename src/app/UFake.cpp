#include "app/UFake.h"

#include "platform/Paths.h"
#include "support/ErrorManager.h"
#include "support/Velbrook_Lib.h"
#include "support/uDebugWin.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

Tfm_orderFake* fm_orderFake = nullptr;

namespace {
QIcon programIcon() {
    QPixmap pm(32, 32);
    pm.fill(QColor(0xE8, 0x4A, 0x27));
    QPainter p(&pm);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("NanumGothic"), 16, QFont::Bold));
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("B"));
    return QIcon(pm);
}
} // namespace

Tfm_orderFake::Tfm_orderFake(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Tfm_orderFake"));
    buildComponents();
    FormCreate();
}

Tfm_orderFake::~Tfm_orderFake() = default;

void Tfm_orderFake::buildComponents() {
    Timer_autotop = new QTimer(this);
    Timer_autotop->setInterval(5000);
    connect(Timer_autotop, &QTimer::timeout, this, &Tfm_orderFake::Timer_autotopTimer);
    Timer_conn = new QTimer(this);
    Timer_conn->setInterval(30000);

    JvPopupMenu = new QMenu(this);
    pop_exit = JvPopupMenu->addAction(QStringLiteral("브리반타 종료"));
    JvTrayIcon = new QSystemTrayIcon(programIcon(), this);
    JvTrayIcon->setToolTip(QStringLiteral("브리반타"));
    JvTrayIcon->setContextMenu(JvPopupMenu);

    auto button = [this](const QString& caption) { return new QPushButton(caption, this); };
    btn_conn = button(QStringLiteral("소켓연결"));
    btn_close = button(QStringLiteral("소켓종료"));
    btn_order = button(QStringLiteral("Order"));
    btn_print = button(QStringLiteral("PrintTest"));
    Button1 = button(QStringLiteral("전체"));
    Button2 = button(QStringLiteral("테이크아웃"));
    Button3 = button(QStringLiteral("매장"));
    Button4 = button(QStringLiteral("배달"));
    Memo1 = new QPlainTextEdit(this);
}

void Tfm_orderFake::FormCreate() {
    // The error log comes first so that everything after it can be recorded.
    TErrorManager::UseErrorManager();
    Velbrook_Lib::DeleteOldFiles(TErrorManager::Path(), 14, QStringLiteral("*.*"));
    try {
        TErrorManager::Log(QStringLiteral("Tfm_orderFake.FormCreate"));
    } catch (const std::exception& e) {
        // An unwritable log folder must not stop the program from starting.
        TDebugWindow::Add(QStringLiteral("FormCreate err : ") + QString::fromUtf8(e.what()));
    }

    isLogout = false;
    isThreadRun = false;
    Timer_conn->setInterval(30000);
    Timer_conn->stop();
    Timer_autotop->stop();
    JvTrayIcon->hide();

    if (!Velbrook_Lib::ForceDirs(Paths::DataDir()))
        TDebugWindow::Add(QStringLiteral("FormCreate err : cannot create ") + Paths::DataDir());
}

void Tfm_orderFake::Timer_autotopTimer() {
    if (WaitForm && WaitForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        WaitForm->raise();
}

void Tfm_orderFake::WMShowApp(int message) {
    if (message != WM_SHOWAPP)
        return;
    if (QWidget* active = QApplication::activeWindow())
        active->raise();
    if (LoginForm && LoginForm->isVisible())
        return;
    if (WaitForm) {
        if (JvTrayIcon->isVisible())
            WaitForm->show();
        if (WaitForm->isVisible())
            return;
    }
    emit restartRequested();
}
