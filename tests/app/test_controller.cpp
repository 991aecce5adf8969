// The controller's answer to a second start.
#include "app/UFake.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

// Drives the controller by direct calls, with no service or sign-in involved. The first test pins
// the state right after construction; the others send messages to WMShowApp and count
// restartRequested with a signal spy, which has to exist before the message is sent.
TEST(Controller, CreatedQuietAndSignedOut) {
    Tfm_orderFake fm;
    EXPECT_FALSE(fm.isVisible());
    EXPECT_FALSE(fm.isLogout);
    EXPECT_FALSE(fm.isThreadRun);
    EXPECT_FALSE(fm.Timer_conn->isActive());
    EXPECT_EQ(fm.Timer_conn->interval(), 30000);
    EXPECT_FALSE(fm.Timer_autotop->isActive());
    EXPECT_FALSE(fm.Tray()->isVisible());
}

TEST(Controller, SecondStartShowsWhatIsThereOrHandsOver) {
    // Each row gives the windows that exist, their state before the message, and the expected
    // outcome: a restart request or the widget on screen. For example, a hidden widget is shown
    // when signed in, but leads to a restart when signed out.
    struct Case {
        const char* name;
        bool login, loginVisible, widget, widgetVisible, signedIn;
        bool restart, widgetShownAfter;
        bool minimized = false;
    } cases[] = {
        {"sign-in window on screen", true, true, false, false, false, false, false},
        {"sign-in window minimised", true, true, false, false, false, false, false, true},
        {"widget hidden while signed in", false, false, true, false, true, false, true},
        {"widget on screen", false, false, true, true, true, false, true},
        {"widget minimised", false, false, true, true, true, false, true, true},
        {"widget hidden, signed out", false, false, true, false, false, true, false},
        {"sign-in window hidden, no widget", true, false, false, false, false, true, false},
        {"nothing made yet", false, false, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tfm_orderFake fm;
        QWidget login, widget;
        if (c.login) {
            fm.LoginForm = &login;
            login.setVisible(c.loginVisible);
        }
        if (c.widget) {
            fm.WaitForm = &widget;
            widget.setVisible(c.widgetVisible);
        }
        // The tray icon's visibility is what puts the controller in the signed-in state here.
        fm.Tray()->setVisible(c.signedIn);
        if (c.minimized) {
            // The minimised rows have just one window, so this picks the one that exists.
            QWidget& shown = c.login ? login : widget;
            shown.setWindowState(Qt::WindowMinimized);
            ASSERT_TRUE(shown.isMinimized());
        }
        QSignalSpy restart(&fm, &Tfm_orderFake::restartRequested);
        fm.WMShowApp(Tfm_orderFake::WM_SHOWAPP);
        EXPECT_EQ(restart.count(), c.restart ? 1 : 0);
        if (c.widget) {
            EXPECT_EQ(widget.isVisible(), c.widgetShownAfter);
        }
        // Checked in every row: a minimised window must have been restored, and the others must
        // not have become minimised.
        EXPECT_FALSE(login.isMinimized());
        EXPECT_FALSE(widget.isMinimized());
    }
}

TEST(Controller, OtherMessagesAreIgnored) {
    Tfm_orderFake fm;
    QSignalSpy restart(&fm, &Tfm_orderFake::restartRequested);
    // Nothing has been made yet, a state in which WM_SHOWAPP does ask for a restart, as the last
    // row above shows. A count of zero therefore comes from the message number alone.
    fm.WMShowApp(1035);
    EXPECT_EQ(restart.count(), 0);
}
