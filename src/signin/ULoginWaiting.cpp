// Waiting for the network: an automatic sign-in that could not reach the service tries again.
#include "signin/ULogin.h"

#include "platform/IClock.h"
#include "platform/INetworkWatch.h"
#include "platform/UiFonts.h"
#include "support/ReconnectSchedule.h"
#include "support/uDebugWin.h"
#include "ui/CorviImgButton.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <functional>

namespace {
// Any press or key in the window: the user has taken over from the automatic sign-in.
class UserActionWatch : public QObject {
public:
    UserActionWatch(QWidget* window, std::function<void()> onAction)
        : QObject(window), window(window), onAction(std::move(onAction)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window)
                QTimer::singleShot(0, window, onAction);
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* window;
    std::function<void()> onAction;
};
} // namespace

void Tfm_login::buildWaiting() {
    lb_network = new QLabel(QStringLiteral("인터넷 연결을 기다리는 중입니다.\n연결되면 자동으로 "
                                           "로그인합니다."),
                            this);
    lb_network->setObjectName(QStringLiteral("lb_network"));
    lb_network->setFont(UiFonts::Malgun(10));
    lb_network->setStyleSheet(QStringLiteral("color: #8A9099;"));
    lb_network->setGeometry(178, 352, 220, 38);
    lb_network->hide();
    Timer_Retry = new QTimer(this);
    Timer_Retry->setSingleShot(true);
    connect(Timer_Retry, &QTimer::timeout, this, &Tfm_login::retrySignIn);
    // The network is back: try soon, at a moment of this machine's own, as the reconnects do.
    connect(INetworkWatch::instance(), &INetworkWatch::networkUp, this, [this] {
        if (!FWaiting)
            return;
        // The schedule starts over too, as the socket's does, should this try fail as well.
        Timer_Retry->start(IClock::instance()->timerInterval(FRetrySchedule.NetworkUp()));
    });
}

void Tfm_login::WaitForNetwork(qint64 retryAfterMs) {
    int wait;
    if (!FWaiting) {
        FWaiting = true;
        FRetrySchedule = TReconnectSchedule(&IClock::instance()->random());
        FRetrySchedule.SetScheduled(TReconnectSchedule::kStepMs);
        wait = FRetrySchedule.Draw(TReconnectSchedule::kStepMs);
        FActionWatch = new UserActionWatch(this, [this] { CancelWaiting(); });
        qApp->installEventFilter(FActionWatch);
    } else {
        wait = FRetrySchedule.AttemptStarted();
    }
    if (retryAfterMs >= 0)
        wait = FRetrySchedule.RetryAfter(retryAfterMs);
    lb_network->show();
    Timer_Retry->start(IClock::instance()->timerInterval(wait));
    TDebugWindow::Add(QStringLiteral("Tfm_login : waiting for the network, next try in ") +
                      QString::number(wait) + QStringLiteral(" ms"));
}

void Tfm_login::CancelWaiting() {
    if (!FWaiting)
        return;
    FWaiting = false;
    Timer_Retry->stop();
    lb_network->hide();
    delete FActionWatch;
    FActionWatch = nullptr;
    TDebugWindow::Add(QStringLiteral("Tfm_login : no longer waiting for the network"));
}

void Tfm_login::retrySignIn() {
    if (!FWaiting || !btn_login->Enabled())
        return;
    Timer_Retry->stop();
    FAutomatic = true;
    btn_loginClick();
    FAutomatic = false;
    // Signed in, or refused: either way nothing more to wait for.
    if (!isVisible() || !Timer_Retry->isActive())
        CancelWaiting();
}
