/*
 * Drives a real sign-in window with simulated clicks and key presses. SetUp clears the service's
 * faults and records, the data folder and the trace; open() writes setting.ini before it makes the
 * window, then hooks both callbacks to counters, so form is null until open() has run. TearDown
 * drops the window before it resets the trace.
 */
#include "SignInTest.h"

#include "common/TestUtil.h"
#include "platform/Paths.h"
#include "settings/IniFile.h"
#include "support/uDebugWin.h"
#include "ui/CorviImgButton.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

void SignInTest::SetUp() {
    ASSERT_TRUE(service->clearFaults());
    ASSERT_TRUE(service->clearRecords());
    QDir(Paths::DataDir()).removeRecursively();
    TDebugWindow::Reset();
    TDebugWindow::UseDebugWin();
}

void SignInTest::TearDown() {
    form.reset();
    TDebugWindow::Reset();
}

void SignInTest::open(const QByteArray& settingIni, bool isLogout) {
    if (!settingIni.isEmpty()) {
        ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), settingIni));
    }
    form = std::make_unique<Tfm_login>();
    form->isLogout = isLogout;
    form->FOKLogin = [this](QObject* sender) {
        EXPECT_EQ(sender, form.get());
        ++okCalls;
    };
    form->FFormClose = [this](QObject* sender) {
        EXPECT_EQ(sender, form.get());
        ++closeCalls;
    };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

void SignInTest::tap(TCorviImgButtom* key) {
    QTest::mouseClick(key, Qt::LeftButton, {}, QPoint(10, 10));
}

void SignInTest::type(const QString& keys) {
    // Looked up once, so the whole text goes to this box even if the focus moves on midway.
    QWidget* target = form->focusWidget();
    for (const QChar c : keys)
        QTest::keyClick(target, c.toLatin1());
}

bool SignInTest::waitForAutoLoginTick() {
    // An inactive timer counts as finished, so this also succeeds when it was never started.
    return TestUtil::waitFor([this] { return !form->Timer_AutoLogin->isActive(); });
}

QString SignInTest::setting(const QString& key) const {
    return IniFile(Paths::SettingIni()).ReadString("SET", key, "<none>");
}

QString SignInTest::trace() const {
    return TDebugWindow::Lines().join('\n');
}
