// The sign-in window against the development service over TLS: asking for a code, checking
// it, storing the credentials, and the automatic sign-in.
#include "SignInTest.h"

#include "api/fun.h"
#include "common/TestUtil.h"
#include "platform/INetworkWatch.h"
#include "platform/Paths.h"
#include "settings/SettingsStore.h"
#include "support/ErrorManager.h"
#include "ui/CorviImgButton.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {
// What an earlier sub-account sign-in left behind, with its code in plain text. PrintCnt has
// nothing to do with signing in, so it shows that other keys survive a write; the tests where
// nothing may be stored compare the whole file with these bytes.
const QByteArray kOldSub = "[SET]\nShopIdSub=sub-old\nAuthCodeSub=fake-sub-old\nPrintCnt=2\n";

// The service records a request's body as text, so it is parsed a second time here. A body that is
// not valid JSON gives an empty object, and the field comparisons then fail instead of crashing.
QJsonObject bodyOf(const QJsonObject& request) {
    return QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// regular file of mode 0600 compares equal to 0600. A path that cannot be read gives 0, which no
// test takes for a private file.
mode_t modeOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
} // namespace

// Both account kinds start from the old sub-account file, so the owner case also proves that stale
// sub-account values are emptied and the other case that they are replaced.
TEST_F(SignInTest, OwnerAndSubAccountSignIn) {
    const struct {
        bool owner;
        const char *phone, *code, *path, *shopIdSub;
        bool autoLogin;
    } cases[] = {
        {true, "010-1234-5678", "1234", "/shops/login_sms_check", "", true},
        {false, "010-2222-3333", "5678", "/shops/login_sms_check_subid", "sub-2001", false},
    };
    // SetUp runs once for the test, not once per case, so the records, the counter and the window
    // are renewed by hand in the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(service->clearRecords());
        okCalls = 0;
        open(kOldSub);
        QTest::mouseClick(c.owner ? form->btn_admin : form->btn_subadmin, Qt::LeftButton);
        // The click toggles the tick, so it is made only when the window's state differs from the
        // one the case wants.
        if (form->img_autologin->Down() != c.autoLogin)
            form->btn_autologinClick();
        form->edit_phone->setText(c.phone);
        form->edit_smspw->setText(c.code);
        // The callback holds these by reference. That works because the sign-in runs to its end
        // inside the click below, while both are still in scope.
        bool busyDuringCallback = false, buttonOffDuringCallback = false;
        // Assigning replaces whatever callback the window had, so this one has to count okCalls
        // itself.
        form->FOKLogin = [&](QObject*) {
            ++okCalls;
            // There is no override cursor at all when the window is not busy, so the pointer is
            // tested before its shape.
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busyDuringCallback = cursor && cursor->shape() == Qt::WaitCursor;
            buttonOffDuringCallback = !form->btn_login->Enabled();
        };
        QTest::mouseClick(form->btn_login, Qt::LeftButton, {}, QPoint(10, 10));

        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
        EXPECT_EQ(okCalls, 1);
        EXPECT_TRUE(busyDuringCallback);
        EXPECT_TRUE(buttonOffDuringCallback);
        EXPECT_TRUE(form->btn_login->Enabled());
        // Qt keeps override cursors on a stack; null means that every wait cursor set during the
        // sign-in was also taken off again.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        const QList<QJsonObject> sent = requests("sms-check");
        // An ASSERT, because the lines below read sent[0], which an empty list does not have.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0]["path"].toString(), c.path);
        EXPECT_EQ(sent[0]["contentType"].toString(), "application/json");
        const QJsonObject body = bodyOf(sent[0]);
        EXPECT_EQ(body["phone"].toString(), c.phone);
        // Codes are compared inside EXPECT_TRUE so that a failure does not print them.
        EXPECT_TRUE(body["auth"].toString() == c.code);
        EXPECT_EQ(body["from"].toString(), "orderpos");

        // The eight keys; the three credentials sealed; the owner empties the sub-account's.
        EXPECT_EQ(setting("LoginPhone"), c.phone);
        EXPECT_EQ(setting("ShopId"), "shop-1001");
        // For the owner this is empty although the old file said sub-old; for the sub-account it
        // is the id from the service's answer.
        EXPECT_EQ(setting("ShopIdSub"), c.shopIdSub);
        EXPECT_EQ(setting("AutoLogin"), c.autoLogin ? "1" : "0");
        EXPECT_EQ(setting("isAdmin"), c.owner ? "1" : "0");
        EXPECT_EQ(setting("PrintCnt"), "2");
        for (const char* key : {"LoginSmsPw", "AuthCode"})
            EXPECT_TRUE(setting(key).startsWith("enc1:")) << key;
        // One line for both kinds: the sub-account's code must carry the seal's prefix, the
        // owner's must not. The owner's is then checked to be empty, since a plain leftover such
        // as fake-sub-old would pass here too.
        EXPECT_EQ(setting("AuthCodeSub").startsWith("enc1:"), !c.owner);
        if (c.owner) {
            EXPECT_EQ(setting("AuthCodeSub"), "");
        }
        // Reading back through the store shows that the sealed values open again to what the
        // service and the user gave, which the prefix alone does not prove.
        const TShop stored = SettingsStore::ReadShop(false);
        EXPECT_TRUE(stored.AuthCode == "fake-auth-1001" && stored.LoginSmsPw == c.code);
        EXPECT_TRUE(stored.AuthCodeSub == (c.owner ? "" : "fake-sub-2001"));
        // Readable and writable by the file's owner and nobody else, sealed values or not.
        EXPECT_EQ(modeOf(Paths::SettingIni()), 0600u);
        const QByteArray file = TestUtil::readFile(Paths::SettingIni());
        EXPECT_FALSE(file.contains("fake-auth-1001") || file.contains("fake-sub"));

        // No code in the trace; the logged body shows it masked.
        const QString log = trace();
        // The code is searched for with its quotes, as it would stand in a JSON body. Bare, 1234
        // would also be found in the phone number 010-1234-5678.
        EXPECT_FALSE(log.contains("fake-auth-1001") || log.contains("fake-sub-2001") ||
                     log.contains(QString("\"") + c.code + "\""));
        EXPECT_TRUE(log.contains(R"("auth":"****")"));
        // The window goes before the next case opens its own over a rewritten file.
        form.reset();
    }
}

// A refusal is a proper answer of the service: its own message is shown as it came, and the user
// can correct the code and try again.
TEST_F(SignInTest, RefusedCheckShowsTheServiceMessageAndWritesNothing) {
    open(kOldSub);
    form->edit_phone->setText("010-1234-5678");
    form->edit_smspw->setText("9999");
    QTest::keyClick(form->edit_smspw, Qt::Key_Return); // Enter signs in as well
    EXPECT_EQ(boxes.texts, QStringList({"인증번호가 올바르지 않습니다."}));
    EXPECT_EQ(requests("sms-check").size(), 1);
    // Comparing all bytes also catches a file that was rewritten with the same values in another
    // order or form.
    EXPECT_EQ(TestUtil::readFile(Paths::SettingIni()), kOldSub);
    EXPECT_EQ(okCalls, 0);
    EXPECT_EQ(form->edit_smspw->text(), "9999"); // both boxes as they were
    EXPECT_TRUE(form->btn_login->Enabled());
}

// The service accepts the code but setting.ini cannot keep it (a folder stands in for a file
// another user owns, which root could still write): the shop is told, with the file's path,
// and the error log has one line; the sign-in does not go on.
TEST_F(SignInTest, AcceptedSignInThatCannotBeStoredShowsTheBoxAndLogsIt) {
    TErrorManager::Reset();
    TErrorManager::UseErrorManager();
    // The error manager is shared by the whole program. The guard resets it even when an ASSERT
    // leaves the test early.
    const auto reset = qScopeGuard([] { TErrorManager::Reset(); });
    // The empty text writes no setting.ini, which leaves the path free for the folder made on the
    // next line.
    open({});
    ASSERT_TRUE(QDir().mkpath(Paths::SettingIni()));
    form->edit_phone->setText("010-1234-5678");
    form->edit_smspw->setText("1234");
    form->btn_loginClick();
    EXPECT_EQ(boxes.texts,
              QStringList{Tfm_login::SignInNotStoredText() + "\n" + Paths::SettingIni()});
    EXPECT_TRUE(Tfm_login::SignInNotStoredText().startsWith(
        "로그인 정보를 저장하지 못했습니다. 설정 파일에 쓸 수 있는지 확인한 뒤 다시 "
        "로그인하세요."));
    EXPECT_EQ(okCalls, 0);
    EXPECT_EQ(
        TestUtil::errorLog(Paths::LogDir())
            .count("AuthSmsLogin err : the sign-in could not be stored in " + Paths::SettingIni()),
        1);
    EXPECT_TRUE(form->btn_login->Enabled());
    QDir(Paths::SettingIni()).removeRecursively();
}

// Status makes the service answer with that HTTP error, Broken with a body that cannot be read.
// The check column picks the button, and so the request that meets the fault named in the on
// column.
TEST_F(SignInTest, FailedOrUnreadableAnswers) {
    const struct {
        DevService::Fault fault;
        int arg;
        const char* on;
        bool check;
        const char* message; // nothing for an unreadable check answer
        const char* traced;
    } cases[] = {
        {DevService::Status, 500, "sms-check", true,
         "로그인에 실패했습니다. 관리자 설정을 확인 후 "
         "다시 시도하세요.",
         "AuthSmsLogin err : HTTP/1.1 500"},
        {DevService::Broken, 0, "sms-check", true, nullptr, "AuthSmsLogin err : answer is not"},
        {DevService::Status, 503, "sms-send", false,
         "로그인에 실패했습니다. 관리자 설정을 확인 후 다시 시도하세요.",
         "SendAuthSms err : HTTP/1.1 503"},
        {DevService::Broken, 0, "sms-send", false,
         "로그인에 실패했습니다. 관리자 설정을 확인 후 다시 시도하세요.",
         "SendAuthSms err : answer is not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " " << c.fault);
        // Boxes and trace would otherwise still hold the case before, and its text could satisfy
        // the search for this one.
        boxes.texts.clear();
        TDebugWindow::Clear();
        ASSERT_TRUE(service->clearFaults());
        ASSERT_TRUE(service->setFault(c.fault, c.arg, c.on));
        open(kOldSub);
        form->edit_phone->setText("010-1234-5678");
        form->edit_smspw->setText("1234");
        QTest::mouseClick(c.check ? form->btn_login : form->btn_sendsms, Qt::LeftButton, {},
                          QPoint(10, 10));
        // A null message means that no box at all may appear: an unreadable answer to the check
        // shows up in the trace alone.
        EXPECT_EQ(boxes.texts, c.message ? QStringList({c.message}) : QStringList());
        EXPECT_TRUE(trace().contains(c.traced)) << trace().toStdString();
        EXPECT_EQ(TestUtil::readFile(Paths::SettingIni()), kOldSub);
        EXPECT_EQ(okCalls, 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // The button must not stay pressed after a failed request, or it would look as if the code
        // were still being sent.
        EXPECT_FALSE(form->btn_sendsms->Down());
        form.reset();
    }
}

TEST_F(SignInTest, AskingForACode) {
    const struct {
        bool owner;
        const char *phone, *path, *message;
    } cases[] = {
        {true, "010-1234-5678", "/shops/login_sms_send", "인증번호가 발송되었습니다."},
        {false, "010-2222-3333", "/shops/login_sms_send_subid", "인증번호가 발송되었습니다."},
        {true, "010-9999-0000", "/shops/login_sms_send", "등록되지 않은 휴대폰 번호입니다."},
    };
    // One window serves all three cases, so switching between owner and sub-account is tested on a
    // window already in use.
    open("");
    for (const auto& c : cases) {
        ASSERT_TRUE(service->clearRecords());
        boxes.texts.clear();
        (c.owner ? form->btn_adminClick() : form->btn_subadminClick());
        form->edit_phone->setText(c.phone);
        QTest::mouseClick(form->btn_sendsms, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(boxes.texts, QStringList({c.message})) << c.phone;
        const QList<QJsonObject> sent = requests("sms-send");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0]["path"].toString(), c.path);
        // Comparing the whole object also proves that nothing but the phone number is sent.
        EXPECT_EQ(bodyOf(sent[0]), QJsonObject({{"phone", c.phone}}));
    }
    EXPECT_FALSE(QFile::exists(Paths::SettingIni()));
}

// Input pasted into the boxes must reach the service as plain string content, whatever JSON would
// make of its characters.
TEST_F(SignInTest, QuotesAndBackslashesStayInsideTheirStrings) {
    open("");
    // Unescaped, the second code, which reads ","x, would close the auth string and open a new one
    // in the middle of the body.
    const struct {
        const char *phone, *code;
    } cases[] = {{"01012345\"678", "1\"\\4"}, {"0101234\\5678", "\",\"x"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(service->clearRecords());
        boxes.texts.clear();
        // Pasted: the keyboard would refuse these characters.
        form->edit_phone->setText(c.phone);
        form->edit_smspw->setText(c.code);
        ASSERT_EQ(form->edit_phone->text(), c.phone);
        form->btn_sendsmsClick();
        form->btn_loginClick();
        // Joined in this order, sent[0] is the request for a code and sent[1] the check.
        const QList<QJsonObject> sent = requests("sms-send") + requests("sms-check");
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(bodyOf(sent[0]), QJsonObject({{"phone", c.phone}}));
        const QJsonObject check = bodyOf(sent[1]);
        // The keys come back sorted, so the list is independent of the order in the body. Exactly
        // three means that the pasted quotes made no extra field.
        EXPECT_EQ(check.keys(), QStringList({"auth", "from", "phone"}));
        EXPECT_EQ(check["phone"].toString(), c.phone);
        EXPECT_TRUE(check["auth"].toString() == c.code);
        EXPECT_EQ(check["from"].toString(), "orderpos");
        EXPECT_EQ(boxes.texts.size(), 2); // the service's "no such phone", twice
    }
    EXPECT_EQ(okCalls, 0);
}

TEST_F(SignInTest, AutomaticSignIn) {
    const QByteArray stored = "[SET]\nLoginPhone=010-1234-5678\nAutoLogin=1\nisAdmin=1\n";
    struct Case {
        const char* name;
        bool isLogout, untick, withCode;
        int checks, ok;
        QStringList messages;
    };
    // After a sign-out the timer is not even started. In the last two cases it runs, and the tick
    // itself finds the tick mark gone or the code missing; neither sends a check.
    const Case cases[] = {
        {"signs in by itself", false, false, true, 1, 1, {}},
        {"not after a sign-out", true, false, true, 0, 0, {}},
        {"unticked within the half second", false, true, true, 0, 0, {}},
        {"no stored code", false, false, false, 0, 0, {"인증번호를 정확히 입력하세요."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->clearRecords());
        boxes.texts.clear();
        okCalls = 0;
        // Removed first so that the code stored for the case before cannot turn up in the one
        // without a code.
        QFile::remove(Paths::SettingIni());
        ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), stored));
        if (c.withCode) {
            ASSERT_TRUE(SettingsStore::WriteProtected("LoginSmsPw", "1234"));
        }
        // The empty text leaves the file prepared above as it is.
        open("", c.isLogout);
        EXPECT_EQ(form->edit_phone->text(), "010-1234-5678");
        EXPECT_EQ(form->focusWidget(), form->edit_smspw);
        EXPECT_TRUE(form->img_autologin->Down());
        EXPECT_EQ(form->Timer_AutoLogin->isActive(), !c.isLogout);
        // After a sign-out the box stays empty although a code is stored; otherwise it is filled
        // exactly when there is one.
        EXPECT_EQ(form->edit_smspw->text().isEmpty(), c.isLogout || !c.withCode);
        if (c.untick)
            QTest::mouseClick(form->btn_autologin, Qt::LeftButton);
        ASSERT_TRUE(waitForAutoLoginTick());
        EXPECT_EQ(requests("sms-check").size(), c.checks);
        EXPECT_EQ(okCalls, c.ok);
        EXPECT_EQ(boxes.texts, c.messages);
        form.reset();
    }
}

TEST_F(SignInTest, ShownAgainAfterASignOut) {
    ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(),
                                    "[SET]\nLoginPhone=010-2222-3333\nAutoLogin=1\nisAdmin=0\n"));
    ASSERT_TRUE(SettingsStore::WriteProtected("LoginSmsPw", "5678"));
    open("", true);
    EXPECT_FALSE(form->IsAdminChosen());
    EXPECT_EQ(form->edit_smspw->text(), "");
    // A half-typed code, to show that the stored one replaces it when the window comes back.
    form->edit_smspw->setText("12");
    // The same window shown again reads the file again.
    form->hide();
    // Set before show(), because showing is what reads the file and decides on the timer.
    form->isLogout = false;
    form->show();
    EXPECT_TRUE(form->edit_smspw->text() == "5678");
    EXPECT_TRUE(form->Timer_AutoLogin->isActive());
    form->Timer_AutoLogin->stop();
}

TEST_F(SignInTest, AutomaticSignInWaitsForTheNetwork) {
    FakeClock clock(100); // the 30 s retry comes after 0.3 s
    const QByteArray stored = "[SET]\nLoginPhone=010-1234-5678\nAutoLogin=1\nisAdmin=1\n";
    // Brings a fresh window into the waiting state: the file is complete and the service answers
    // 503, so the automatic tick fails. Unlike a clicked sign-in, this shows the network label
    // instead of a box.
    const auto start = [&](const QString& code) {
        QFile::remove(Paths::SettingIni());
        ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), stored));
        ASSERT_TRUE(SettingsStore::WriteProtected("LoginSmsPw", code));
        boxes.texts.clear();
        okCalls = 0;
        // The service does not answer yet.
        ASSERT_TRUE(service->setFault(DevService::Status, 503, "host:web"));
        open("");
        ASSERT_TRUE(waitForAutoLoginTick());
        ASSERT_TRUE(form->IsWaitingForNetwork());
        EXPECT_TRUE(form->lb_network->isVisible());
        EXPECT_TRUE(boxes.texts.isEmpty()) << "no box while it waits";
    };

    // The network comes back: signed in within a few seconds (a random 0-3 s, so shops that
    // lost the network together do not all come at once), long before the next scheduled try.
    start("1234");
    // Back to real time, with the next try a full 30 s away. A sign-in within the 5 s allowed
    // below can then come only from the signal.
    clock.scale = 1;
    form->Timer_Retry->start(30000);
    ASSERT_TRUE(service->clearFaults());
    emit INetworkWatch::instance()->networkUp();
    ASSERT_TRUE(TestUtil::waitFor([&] { return okCalls == 1; }, 5000));
    EXPECT_FALSE(form->IsWaitingForNetwork());
    EXPECT_FALSE(form->lb_network->isVisible());
    form.reset();

    // Without a signal: the next try on the schedule, with growing pauses while it fails.
    clock.scale = 100;
    start("1234");
    // Reaching 120000 shows that the pauses have grown. The later 60000 is shorter, so it can only
    // follow from a restart of the schedule.
    ASSERT_TRUE(TestUtil::waitFor([&] { return form->RetryInterval() >= 120000; }));
    // The network comes back but the service still does not answer: the pauses start over.
    emit INetworkWatch::instance()->networkUp();
    ASSERT_TRUE(TestUtil::waitFor([&] { return form->RetryInterval() == 60000; }));
    ASSERT_TRUE(service->clearFaults());
    ASSERT_TRUE(TestUtil::waitFor([&] { return okCalls == 1; }));
    EXPECT_FALSE(form->IsWaitingForNetwork());
    form.reset();

    // A wrong code is the service's answer, not a network failure: never tried again.
    start("9999");
    ASSERT_TRUE(service->clearFaults());
    emit INetworkWatch::instance()->networkUp();
    ASSERT_TRUE(TestUtil::waitFor([&] { return !form->IsWaitingForNetwork(); }));
    EXPECT_EQ(boxes.texts.size(), 1);
    // The count so far is taken rather than a fixed number, as the records still hold the checks
    // of the parts above.
    const int checks = int(requests("sms-check").size());
    // At scale 100 these 700 ms are 70 s for the window, well past a 30 s retry, so a try still
    // planned would show.
    QTest::qWait(700);
    EXPECT_EQ(requests("sms-check").size(), checks);
    EXPECT_EQ(okCalls, 0);
    form.reset();

    // Anything the user does in the window ends the waiting.
    start("1234");
    QTest::mouseClick(form->btn_key1, Qt::LeftButton);
    // Lets anything the click has queued run before the state is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->IsWaitingForNetwork());
    EXPECT_FALSE(form->Timer_Retry->isActive());
    // The service is shared by the tests of this program, so the fault must not outlive this one.
    ASSERT_TRUE(service->clearFaults());
}
