// The waiting-orders widget on the offscreen platform against the development service: its
// place in config.ini, its order browser (a stand-in that records its arguments) and the
// settings window it opens; boxes answered by a fake.
#include "api/Urls.h"
#include "common/Fakes.h"
#include "common/ServiceSuite.h"
#include "common/TestUtil.h"
#include "dm/Udm.h"
#include "platform/Paths.h"
#include "platform/RunningProgram.h"
#include "settings/IniFile.h"
#include "settingswindow/USetting.h"
#include "ui/ClickArea.h"
#include "wait/UWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {
// Each test starts with an emptied data folder holding only the settings file, a fresh module and
// no widget. A test writes config.ini or installs the browser first and then calls open(), which
// builds and shows the widget. gtest makes a new fixture object per test, so the counters start at
// zero.
class WaitWidget : public ServiceSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(service->clearRecords());
        // Clears whatever an earlier test left in the folder, including config.ini and the browser
        // copy; MissingOrderBrowserAsksForAReinstall depends on that copy being gone.
        QDir(Paths::DataDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Paths::DataDir()));
        ASSERT_TRUE(TestUtil::writeFile(
            Paths::SettingIni(), "[SET]\nShopId=shop-1001\nAuthCode=fake-auth-1001\nisAdmin=1\n"));
        module = std::make_unique<Tdm>();
        // dm is a plain pointer to the module owned here, so it has to be cleared before the
        // module is destroyed.
        dm = module.get();
    }
    // The order matters: the widget goes while dm still points to a live module, then dm is
    // cleared, and only then is the module freed.
    void TearDown() override {
        endBrowsers();
        form.reset();
        dm = nullptr;
        module.reset();
    }

    // The shop and the callbacks are in place before show(). The assertion at the end returns from
    // open() only, so the calling test carries on after a failure here.
    void open(const TShop& shop = owner()) {
        form = std::make_unique<Tfm_wait>();
        form->SInfo = shop;
        form->FLogout = [this](QObject* sender) {
            EXPECT_EQ(sender, form.get());
            ++logouts;
        };
        form->FChangeSet = [this](QObject* sender) {
            EXPECT_EQ(sender, form.get());
            ++changes;
        };
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // The account and sub-account pairs differ, so an address built from the wrong pair cannot
    // match.
    static TShop owner() {
        TShop s;
        s.isAdmin = true;
        s.ShopId = "shop-1001";
        s.AuthCode = "fake-auth-1001";
        s.ShopIdSub = "sub-2001";
        s.AuthCodeSub = "fake-sub-2001";
        return s;
    }
    // Top left corner that centres the widget, in QRect's integer arithmetic. For 130 by 152 the
    // widget's own centre is (64, 75), so on an 800 by 800 screen at the origin, with centre (399,
    // 399), the result is (335, 324).
    static QPoint centred() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        return screen.center() - QRect(0, 0, Tfm_wait::kWidth, Tfm_wait::kHeight).center();
    }

    // The stand-in order browser in the data folder.
    static void installBrowser() {
        const QString target = Tfm_wait::OrderBrowserFile();
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(TestUtil::binary("tests/widget/ostrelux-standin"), target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // What the stand-in was started with, one per start: its arguments, and the mode and
    // content of the file it was handed.
    struct BrowserStart {
        QStringList args;
        QString fileMode;
        QString fileText;
    };
    static QList<BrowserStart> browserStarts() {
        QList<BrowserStart> starts;
        const QStringList lines =
            QString::fromUtf8(TestUtil::readFile(Tfm_wait::OrderBrowserFile() + ".args"))
                .split('\n', Qt::SkipEmptyParts);
        BrowserStart current;
        for (const QString& l : lines) {
            if (l.startsWith("pid ")) {
                current = {};
            } else if (l == "end") {
                starts << current;
            } else if (l.startsWith("file ")) {
                current.fileMode = l.section(' ', 1, 1);
                // Takes everything from the third field on, so spaces inside the content are kept.
                current.fileText = l.section(' ', 2);
            } else {
                current.args << l;
            }
        }
        return starts;
    }
    static void endBrowsers() {
        for (qint64 pid : RunningProgram::Find(Tfm_wait::OrderBrowserFile()))
            ::kill(pid_t(pid), SIGTERM);
        TestUtil::waitFor(
            [] { return RunningProgram::Find(Tfm_wait::OrderBrowserFile()).isEmpty(); });
    }
    // Runs then once the widget's settings window is open and waits for the user (its own
    // loop runs), then lets the opening return.
    void withSettingsWindow(const std::function<void(Tfm_setting*)>& then) {
        // img_settingClick() returns only after the settings window's own loop ends, so the
        // callback has to come from a timer firing inside that loop. The callback must make the
        // window close, or this call does not return.
        QTimer poll;
        poll.setInterval(10);
        bool ran = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* settings = qobject_cast<Tfm_setting*>(QApplication::activeModalWidget());
            if (!settings || ran)
                return;
            // Marked and stopped before the callback, which may run a nested event loop in which
            // the timer could fire again.
            ran = true;
            poll.stop();
            then(settings);
        });
        poll.start();
        form->img_settingClick();
        // Fails when the click returned without a settings window ever being seen.
        EXPECT_TRUE(ran);
    }

    FakeMessageBox boxes;
    // Declared before the form, so that even implicit destruction, which runs in reverse order,
    // removes the widget first.
    std::unique_ptr<Tdm> module;
    std::unique_ptr<Tfm_wait> form;
    int logouts = 0;
    int changes = 0;
};
} // namespace

TEST_F(WaitWidget, ShowsTheCountInItsOwnSize) {
    open();
    EXPECT_EQ(form->size(), QSize(130, 152));
    EXPECT_EQ(form->windowTitle(), "브리반타");
    EXPECT_TRUE(form->StaysOnTop());
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The open orders of shop-1001 from the service.
    EXPECT_NE(form->lb_cnt->text(), "0");
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// Each coordinate is judged alone: a zero, a missing key or text that is no number counts as not
// stored. Top=0 with Left=57 therefore gives x 57 and the centred y.
TEST_F(WaitWidget, StoredPositionIsRestoredWhereNotZero) {
    struct Case {
        const char* config;
        QPoint expected; // -1: the centred coordinate
    } cases[] = {
        {"", {-1, -1}},
        {"[TFm_Wait]\nTop=0\nLeft=57\n", {57, -1}},
        {"[TFm_Wait]\nTop=44\nLeft=0\n", {-1, 44}},
        {"[TFm_Wait]\nTop=120\nLeft=300\n", {300, 120}},
        {"[TFm_Wait]\nTop=abc\n", {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        QFile::remove(Paths::ConfigIni());
        // The empty case leaves config.ini missing altogether, not present and empty.
        if (*c.config) {
            ASSERT_TRUE(TestUtil::writeFile(Paths::ConfigIni(), c.config));
        }
        open();
        const QPoint centre = centred();
        EXPECT_EQ(form->pos(), QPoint(c.expected.x() < 0 ? centre.x() : c.expected.x(),
                                      c.expected.y() < 0 ? centre.y() : c.expected.y()));
        // Activation restores it again after the widget was put elsewhere.
        form->move(5, 5);
        // Activation applies only the stored coordinates and does not centre the others: with
        // Top=0 and Left=57 the widget goes from (5, 5) to (57, 5).
        form->FormActivate();
        EXPECT_EQ(form->pos(), QPoint(c.expected.x() < 0 ? 5 : c.expected.x(),
                                      c.expected.y() < 0 ? 5 : c.expected.y()));
        form.reset();
    }
}

TEST_F(WaitWidget, StoredPlaceOffEveryScreenIsBroughtOnTheNearestAndStored) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(Tfm_wait::kWidth, Tfm_wait::kHeight);
    // QRect::right() is the last column inside, hence the added one. On a screen 800 wide from 0
    // it is 799, so the widget's left is 799 - 130 + 1 = 670 and it covers columns 670 to 799.
    const int right = screen.right() - size.width() + 1;
    const int bottom = screen.bottom() - size.height() + 1;
    // The first case needs a screen that ends before 2500 across and 1500 down. The third corrects
    // y alone and keeps x. In the last, 21 columns are still visible, which is enough to leave the
    // place untouched.
    struct Case {
        QPoint stored, expected;
    } cases[] = {
        {{2500, 1500}, {right, bottom}},
        {{-900, -600}, {screen.left(), screen.top()}},
        {{screen.left() + 40, 5000}, {screen.left() + 40, bottom}},
        // Partly on the screen: left where it is.
        {{screen.right() - 20, screen.top() + 10}, {screen.right() - 20, screen.top() + 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.stored.x()).arg(c.stored.y()).toStdString());
        ASSERT_TRUE(
            TestUtil::writeFile(Paths::ConfigIni(), QStringLiteral("[TFm_Wait]\nTop=%1\nLeft=%2\n")
                                                        .arg(c.stored.y())
                                                        .arg(c.stored.x())
                                                        .toUtf8()));
        open();
        EXPECT_EQ(form->pos(), c.expected);
        // Read while the widget is still open, so the corrected place must already be stored by
        // then and not at closing.
        const IniFile ini(Paths::ConfigIni());
        EXPECT_EQ(
            QPoint(ini.ReadInteger("TFm_Wait", "Left", 0), ini.ReadInteger("TFm_Wait", "Top", 0)),
            c.expected);
        form.reset();
    }
}

TEST(WaitPlace, OffEveryScreenGoesInsideTheNearest) {
    const QList<QRect> screens = {QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)};
    const QSize size(130, 152);
    // The second screen covers x 1024 to 2303, so 3000 comes back to 2174 and y 200 stays. (-500,
    // 900) is nearest the first screen and becomes (0, 616). (1000, 700) straddles both screens
    // and is not moved.
    struct Case {
        QPoint wanted, expected;
    } cases[] = {
        {{100, 100}, {100, 100}},           {{3000, 200}, {2304 - 130, 200}},
        {{1100, 1300}, {1100, 1024 - 152}}, {{-500, 900}, {0, 768 - 152}},
        {{1000, 700}, {1000, 700}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tfm_wait::PlaceOnScreen(QRect(c.wanted, size), screens), QRect(c.expected, size))
            << c.wanted.x() << "," << c.wanted.y();
    // With no screens there is nothing to move it onto, so the wanted place comes back unchanged.
    EXPECT_EQ(Tfm_wait::PlaceOnScreen(QRect(QPoint(-5000, 0), size), {}).topLeft(),
              QPoint(-5000, 0));
}

// SIGKILL cannot be caught, so no closing code runs in the child. What config.ini holds afterwards
// must have been written before the child printed its line, "stored", left and top.
TEST_F(WaitWidget, DraggedPositionSurvivesSigkill) {
    QFile::remove(Paths::ConfigIni());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRIVANTA_ORDER_HOST", "127.0.0.1:9");
    child.setProcessEnvironment(env);
    child.start(TestUtil::binary("tests/widget/wait-drag-child"), {});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(TestUtil::waitFor([&] { return child.canReadLine(); }, 20000));
    const QStringList said = QString::fromUtf8(child.readLine()).trimmed().split(' ');
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    ASSERT_EQ(said.size(), 3);
    EXPECT_EQ(said[0], "stored");
    const IniFile ini(Paths::ConfigIni());
    EXPECT_EQ(ini.ReadInteger("TFm_Wait", "Left", 0), said[1].toInt());
    EXPECT_EQ(ini.ReadInteger("TFm_Wait", "Top", 0), said[2].toInt());
    // The drag ends 123 pixels left of the centred place, for example 212 where centring gives
    // 335. This process computes the centre itself, so it must see the same screen size as the
    // child.
    EXPECT_EQ(said[1].toInt(), centred().x() - 123);
}

TEST_F(WaitWidget, CountOpensTheOrderBrowserByAccountKind) {
    const QString web = GetWebUrl();
    TShop sub = owner();
    sub.isAdmin = false;
    TShop odd = owner();
    // Unescaped, the & would begin a second redirect_url parameter and the # would cut off the
    // rest as a fragment. The expected address has the whole id percent-encoded as one value.
    odd.ShopId = "a&redirect_url=https://evil.example#";
    struct Case {
        const char* name;
        TShop shop;
        QString address;
    } cases[] = {
        {"owner", owner(),
         web + "/store/login?is_sub=0&id=shop-1001&auth_code=fake-auth-1001&redirect_url=" + web +
             "/store2/order/list"},
        {"sub-account", sub,
         web + "/store/login?is_sub=1&id=sub-2001&auth_code=fake-sub-2001&redirect_url=" + web +
             "/store2/order/list"},
        {"id with query characters", odd,
         web +
             "/store/login?is_sub=0&id=a%26redirect_url%3Dhttps%3A%2F%2Fevil.example%23"
             "&auth_code=fake-auth-1001&redirect_url=" +
             web + "/store2/order/list"},
    };
    installBrowser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Tfm_wait::OrderBrowserFile() + ".args");
        open(c.shop);
        QTest::mouseClick(form->lb_cnt, Qt::LeftButton);
        ASSERT_TRUE(TestUtil::waitFor([] { return browserStarts().size() == 1; }));
        // The address reaches it in a file of this user alone in the runtime folder, never
        // on its command line; the browser deletes the file.
        const BrowserStart start = browserStarts()[0];
        ASSERT_EQ(start.args.size(), 2);
        EXPECT_EQ(start.args[0], "--address-file");
        EXPECT_TRUE(start.args[1].startsWith(Paths::RuntimeDir() + "/"))
            << start.args[1].toStdString();
        EXPECT_FALSE(start.args.join(' ').contains("auth_code"));
        EXPECT_EQ(start.fileMode, "600");
        EXPECT_EQ(start.fileText, c.address);
        EXPECT_FALSE(QFile::exists(start.args[1]));
        // A second click while it runs passes nothing.
        ASSERT_FALSE(RunningProgram::Find(Tfm_wait::OrderBrowserFile()).isEmpty());
        form->lb_cntClick();
        // Gives a second start time to write its record before the count is checked.
        QTest::qWait(200);
        EXPECT_EQ(browserStarts().size(), 1);
        endBrowsers();
        form.reset();
    }
    EXPECT_FALSE(boxes.texts.contains("관리자어드민 연결을 위해 프로그램을 재설치해주세요."));
}

// Nothing is installed here and SetUp emptied the folder, so the click finds no program to start.
TEST_F(WaitWidget, MissingOrderBrowserAsksForAReinstall) {
    open();
    form->lb_cntClick();
    EXPECT_EQ(boxes.texts, QStringList{"관리자어드민 연결을 위해 프로그램을 재설치해주세요."});
}

TEST_F(WaitWidget, ExitAndCloseOnlyHide) {
    open();
    int closes = 0;
    form->FFormClose = [&](QObject*) { ++closes; };
    QTest::mouseClick(form->btn_exit, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    form->show();
    // close() returns false because the widget refuses the close event and hides instead.
    // FFormClose is called on this path as well as by the exit button, hence two calls.
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(closes, 2);
}

TEST_F(WaitWidget, SettingsWindowClosedReloadsAndRestoresTheTopBand) {
    open();
    // Starts as true so that the check below also fails if the callback never ran.
    bool topWhileOpen = true;
    withSettingsWindow([&](Tfm_setting* settings) {
        topWhileOpen = form->StaysOnTop();
        settings->btn_exitClick();
    });
    EXPECT_FALSE(topWhileOpen);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(logouts, 0);
    EXPECT_TRUE(form->StaysOnTop());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(WaitWidget, SettingsLogoutHidesAndSignsOut) {
    open();
    // Queued beforehand, because the logout click asks its question while the settings window is
    // open.
    boxes.setNextAnswer(IMessageBox::Ok);
    withSettingsWindow([](Tfm_setting* settings) { settings->btn_logoutClick(); });
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(form->isVisible());
    // Unlike a plain close of the settings window, signing out does not put the widget back on
    // top, and it is not reported as a change.
    EXPECT_FALSE(form->StaysOnTop());
}

// The real order browser takes its address only from a file of the user alone, and deletes it.
TEST(OrderBrowser, RefusesAddressesItCannotTrust) {
    const QString dir = TestUtil::makeTempDir("ostrelux-refuses");
    const QString file = dir + "/address";
    // Empty content means that no file is written. removed is compared only for rows with content:
    // there the program must delete the file even though it refuses the address.
    struct Case {
        const char* name;
        QByteArray content;
        QFile::Permissions mode;
        QStringList args;
        bool removed;
    } cases[] = {
        {"the address on the command line", {}, {}, {"https://shop.example/store/login"}, false},
        {"a file others can read",
         "https://shop.example/store/login",
         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther,
         {"--address-file", file},
         true},
        {"not https",
         "file:///etc/passwd",
         QFile::ReadOwner | QFile::WriteOwner,
         {"--address-file", file},
         true},
        {"no such file", {}, {}, {"--address-file", dir + "/missing"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(TestUtil::writeFile(file, c.content));
            // Set after writing, since the file must exist before its mode can be changed.
            ASSERT_TRUE(QFile::setPermissions(file, c.mode));
        }
        QProcess p;
        p.start(TestUtil::binary("tools/ostrelux/Ostrelux"), c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        // Each refusal ends the program by itself with exit code 2.
        EXPECT_EQ(p.exitCode(), 2) << p.readAllStandardError().toStdString();
        if (!c.content.isEmpty()) {
            EXPECT_EQ(!QFile::exists(file), c.removed);
        }
    }
}
