// The controller and the waiting-orders widget: made once at sign-in, its count following the
// controller's, its callbacks reaching the controller's sign-out and settings reload.
#include "ControllerSuite.h"
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "dm/TScWSClient.h"
#include "platform/Paths.h"
#include "wait/UWait.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
class WaitWiring : public ControllerSuite {
protected:
    void SetUp() override {
        // The service outlives a single test, so a refusal or socket left by an earlier one is
        // cleared before this sign-in.
        service->refuseSockets(false);
        service->dropSockets();
        // IconTop=0 leaves Timer_autotop stopped, which CallbacksReachTheController needs as its
        // starting point.
        makeController("[SET]\nShopId=shop-1001\nAuthCode=fake-auth-1001\nIconTop=0\n");
        fm->LoginForm_OKLogin();
        ASSERT_EQ(dm->ScWSClient->State(), sOpen);
        // The cast gives null for any other type, and a failed assertion in SetUp skips the test
        // body, so the tests use form unchecked.
        form = qobject_cast<Tfm_wait*>(fm->WaitForm.data());
        ASSERT_TRUE(form);
    }

    FakeClock clock{100};
    FakeMessageBox boxes;
    FakeSoundPlayer sounds;
    Tfm_wait* form = nullptr;
};
} // namespace

TEST_F(WaitWiring, SignInShowsOneWidgetThatFollowsTheCount) {
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->StaysOnTop());
    EXPECT_EQ(form->SInfo.ShopId, "shop-1001");
    emit fm->totalCntChanged("12");
    EXPECT_EQ(form->lb_cnt->text(), "12");
    // Showing it again after a hide must bring back the same object, not a second widget.
    form->hide();
    fm->ShowWaitForm();
    EXPECT_EQ(fm->WaitForm.data(), form);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(WaitWiring, CallbacksReachTheController) {
    // Only IconTop differs from the settings read at sign-in, so the timer starting proves that
    // FChangeSet read the file again.
    ASSERT_TRUE(TestUtil::writeFile(
        Paths::SettingIni(), "[SET]\nShopId=shop-1001\nAuthCode=fake-auth-1001\nIconTop=1\n"));
    ASSERT_FALSE(fm->Timer_autotop->isActive());
    form->FChangeSet(form);
    EXPECT_TRUE(fm->Timer_autotop->isActive());

    form->hide();
    form->FLogout(form);
    EXPECT_TRUE(fm->isLogout);
    EXPECT_FALSE(fm->Timer_conn->isActive());
    // It was running after the reload above, so sign-out is what stopped it.
    EXPECT_FALSE(fm->Timer_autotop->isActive());
    EXPECT_TRUE(sounds.calls.contains("stop"));
    ASSERT_TRUE(fm->LoginForm);
    EXPECT_TRUE(fm->LoginForm->isVisible());
    EXPECT_TRUE(TestUtil::waitFor([] { return service->openSockets("shop-1001") == 0; }));
}
