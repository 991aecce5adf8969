// The settings window on the offscreen platform against the development service, with the
// data module's real ports, pseudo-terminal printers and a private cupsd; boxes and sounds
// answered by fakes.
#include "api/fun.h"
#include "common/Fakes.h"
#include "common/PtyPair.h"
#include "common/ServiceSuite.h"
#include "common/TestUtil.h"
#include "dm/TComPort.h"
#include "dm/Udm.h"
#include "platform/Paths.h"
#include "print/PrinterWorker.h"
#include "print/PrivateCups.h"
#include "print/ReceiptPrint.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "settingswindow/USetting.h"
#include "support/Velbrook_Lib.h"
#include "support/uDebugWin.h"
#include "ui/RadioGroup.h"
#include "update/NotifierUpdate.h"
#include "update/UpdatePlaces.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
// Ends inside the [SET] section, so what open() appends belongs to SET until it brings a header of
// its own: in "ComVPort=0\n[ComPort_virtual]\n..." only ComVPort lands in SET.
const QByteArray kShop = "[SET]\nLoginPhone=010-1234-5678\nShopId=shop-1001\n"
                         "AuthCode=fake-auth-1001\nisAdmin=1\n";

// Each test starts with an empty data folder, no autostart entry and a fresh data module, and
// makes the window itself, since setting.ini has to be written before the window reads it. Checks
// then compare the widgets, the file on disk, the requests the service recorded and the texts the
// fake boxes collected.
class SettingWindow : public ServiceSuite {
protected:
    // The service is cleared first, so a fault or a recorded request of an earlier test cannot
    // count in this one. The global dm has to point at the new module before a window is made.
    void SetUp() override {
        ASSERT_TRUE(service->clearFaults());
        ASSERT_TRUE(service->clearRecords());
        QDir(Paths::DataDir()).removeRecursively();
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/BrivantaOrder.desktop");
        TDebugWindow::Reset();
        TDebugWindow::UseDebugWin();
        module = std::make_unique<Tdm>();
        dm = module.get();
    }
    void TearDown() override {
        // Reverse order of the making: the window goes while dm still points at a living module,
        // and the pointer is cleared before the module is destroyed.
        form.reset();
        dm = nullptr;
        module.reset();
        TDebugWindow::Reset();
    }

    // Writes setting.ini (the shop's credentials first), makes the window and shows it.
    void open(const QByteArray& extra = QByteArray()) {
        ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), kShop + extra));
        form = std::make_unique<Tfm_setting>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // A typed printer name, taken when the typing ends.
    void choosePrinter(const QString& name) {
        // The change handler is called directly, so the result does not depend on focus or key
        // events reaching the box.
        form->cb_printer->setEditText(name);
        form->cb_printerChange();
    }
    QString setting(const QString& key, const QString& section = "SET") const {
        return IniFile(Paths::SettingIni()).ReadString(section, key, "<none>");
    }
    bool hasSection(const QString& section) const {
        return IniFile(Paths::SettingIni()).SectionExists(section);
    }
    // Declared before the module and the window, so the fakes are destroyed after both.
    FakeMessageBox boxes;
    FakeSoundPlayer sounds;
    std::unique_ptr<Tdm> module;
    std::unique_ptr<Tfm_setting> form;
};
} // namespace

TEST_F(SettingWindow, FreshFileOpensWithTheDefaults) {
    for (const bool entry : {false, true}) {
        SCOPED_TRACE(entry ? "autostart entry present" : "no autostart entry");
        // The file has no AutoStart key in either pass, so the box checked below has to follow the
        // entry itself.
        SettingsStore::SetAutoRun(entry);
        open();
        EXPECT_EQ(form->lb_phone->text(), "010-1234-5678");
        EXPECT_EQ(form->cb_printCnt->currentText(), "2");
        EXPECT_EQ(form->radio_printType->ItemIndex(), 0);
        EXPECT_EQ(form->radio_printTime->ItemIndex(), 0);
        EXPECT_EQ(form->radio_printOrigin->ItemIndex(), 1);
        for (const QComboBox* sound : {form->cb_sound_d, form->cb_sound_t, form->cb_sound_s})
            EXPECT_EQ(sound->currentText(), "알림음 1");
        EXPECT_EQ(form->radio_repeat->ItemIndex(), 2);
        EXPECT_TRUE(form->cb_icontop->isChecked());
        EXPECT_TRUE(form->cb_autologin->isChecked());
        EXPECT_EQ(form->cb_autostart->isChecked(), entry);
        EXPECT_EQ(form->radio_orderState->ItemIndex(), 0);
        EXPECT_EQ(form->cb_printer->currentText(), "");
        // The updater's place stays empty and hidden.
        EXPECT_TRUE(form->lb_version->text().isEmpty());
        EXPECT_FALSE(form->lb_version->isVisible());
        EXPECT_FALSE(form->ProgressBar->isVisible());
        EXPECT_EQ(form->size(), QSize(769, 574));
        EXPECT_TRUE(boxes.texts.isEmpty());
        // Without this, open() would build the next window while the old one still exists, as the
        // assignment destroys the old one only after the new one is made.
        form.reset();
    }
}

TEST_F(SettingWindow, StoppedShopShowsOrdersClosed) {
    // Written by hand because open() always puts shop-1001 first. The file holds no OrderState, so
    // the closed state expected below has to come from the service's answer for shop-1002.
    ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(),
                                    "[SET]\nShopId=shop-1002\nAuthCode=fake-auth-1002\n"));
    form = std::make_unique<Tfm_setting>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->radio_orderState->ItemIndex(), 1);
    // Leaving the state as it was found must send nothing, or opening and closing the window would
    // itself be a change at the service.
    form->reject();
    EXPECT_TRUE(requests("useStop").isEmpty());
}

// The old switch reads the other way round from its name: SoundPlay=1 gives "없음" in all three
// boxes, SoundPlay=0 the same first sound as a fresh file.
TEST_F(SettingWindow, OldSoundSwitchIsReadOnceAndRemoved) {
    struct Case {
        const char* keys;
        const char* shown;
    } cases[] = {
        {"SoundPlay=1\n", "없음"},
        {"SoundPlay=0\n", "알림음 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        open(c.keys);
        for (const QComboBox* sound : {form->cb_sound_d, form->cb_sound_t, form->cb_sound_s})
            EXPECT_EQ(sound->currentText(), c.shown);
        // Gone at once, and closing without saving does not bring it back.
        EXPECT_EQ(setting("SoundPlay"), "<none>");
        // A plain close request does not save, unlike the close mark and Escape. The missing
        // SoundFile_D afterwards shows that the converted choice was only displayed.
        form->close();
        EXPECT_EQ(setting("SoundPlay"), "<none>");
        EXPECT_EQ(setting("SoundFile_D"), "<none>");
        form.reset();
    }
}

// A stored name that matches no entry leaves the index at -1 and lives on as edit text, and saving
// must take that text. The kind of printer is judged by the name alone: "/dev/pts/99" enables the
// baud rate and relay boxes, "Gone_Queue" leaves them disabled.
TEST_F(SettingWindow, PrinterNotOfferedStaysInTheBoxAndIsKept) {
    const struct {
        const char* stored;
        bool serial;
    } cases[] = {{"Gone_Queue", false}, {"/dev/pts/99", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        open(QString("PrinterName=%1\n").arg(c.stored).toUtf8());
        EXPECT_EQ(form->cb_printer->currentIndex(), -1);
        EXPECT_EQ(form->cb_printer->currentText(), c.stored);
        EXPECT_EQ(form->ComCombo_BaudRate->isEnabled(), c.serial);
        EXPECT_EQ(form->cb_comVPort->isEnabled(), c.serial);
        form->btn_exitClick();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(setting("PrinterName"), c.stored);
        // The key was not in the file before: saving writes the unticked relay out as 0.
        EXPECT_EQ(setting("ComVPort"), "0");
        form.reset();
    }
}

TEST_F(SettingWindow, OrderStateGoesToTheServiceOnlyWhenChanged) {
    open();
    // Saving an untouched state still writes OrderState=0 to the file; only the request to the
    // service is left out.
    form->btn_exitClick();
    EXPECT_TRUE(requests("useStop").isEmpty());
    EXPECT_EQ(setting("OrderState"), "0");
    form.reset();

    open();
    form->radio_orderState->SetItemIndex(1);
    form->btn_exitClick();
    // Covers both windows of this test, so a size of 1 also shows that the first save sent
    // nothing. Index 1 travels as useStop "true" and is stored as OrderState=1.
    const QList<QJsonObject> sent = requests("useStop");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("args").toObject().value("useStop").toString(), "true");
    EXPECT_EQ(setting("OrderState"), "1");
    form.reset();
    // The next tests find the shop taking orders again.
    TShop shop;
    // The service keeps the shop's state from one test to the next, so it is put back here with
    // the same credentials as kShop.
    shop.ShopId = "shop-1001";
    shop.AuthCode = "fake-auth-1001";
    EXPECT_TRUE(SetUseStop(shop, false));
}

TEST_F(SettingWindow, AutostartEntryChangesOnlyWithTheBox) {
    SettingsStore::SetAutoRun(true);
    const QString entry =
        qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/BrivantaOrder.desktop";
    const QByteArray before = TestUtil::readFile(entry);
    // An hour back, so that even a rewrite with identical bytes would show in the modification
    // time; comparing the content alone would miss it.
    const QDateTime stamp = QDateTime::currentDateTime().addSecs(-3600);
    ASSERT_TRUE(TestUtil::setModified(entry, stamp));

    open();
    ASSERT_TRUE(form->cb_autostart->isChecked());
    form->btn_exitClick();
    EXPECT_EQ(TestUtil::readFile(entry), before);
    EXPECT_EQ(QFileInfo(entry).lastModified().toSecsSinceEpoch(), stamp.toSecsSinceEpoch());
    form.reset();

    open();
    // The box starts ticked, so this one click unticks it, and saving has to remove the entry as
    // well as store AutoStart=0.
    form->cb_autostart->click();
    form->btn_exitClick();
    EXPECT_FALSE(SettingsStore::GetAutoRun());
    EXPECT_EQ(setting("AutoStart"), "0");
}

TEST_F(SettingWindow, RelayTickedWithoutAPortIsSavedOff) {
    open("ComVPort=0\n[ComPort_virtual]\nPort=ttyS9\nBaudRate=9600\n");
    // COM3 counts as a serial printer, which is what enables the relay box. Ticking that in turn
    // enables the relay's port list, where nothing is picked before saving.
    choosePrinter("COM3");
    ASSERT_TRUE(form->cb_comVPort->isEnabled());
    form->cb_comVPort->click();
    EXPECT_TRUE(form->ComComboV_Port->isEnabled());
    form->btn_exitClick();
    EXPECT_EQ(setting("PrinterName"), "COM3");
    EXPECT_EQ(setting("ComVPort"), "0");
    // The whole section goes, including the ttyS9 and 9600 it held when the window opened, so no
    // stale relay settings stay beside ComVPort=0.
    EXPECT_FALSE(hasSection("ComPort_virtual"));
    EXPECT_EQ(setting("Port", "ComPort"), "COM3");
}

TEST_F(SettingWindow, BaudChoiceRewritesBothSerialSectionsAtOnce) {
    open("PrinterName=COM3\n[ComPort]\nPort=COM3\nBaudRate=9600\n");
    choosePrinter("COM3");
    EXPECT_EQ(form->ComCombo_BaudRate->currentText(), "9600");
    // The handler that follows does the writing; the new rate has to be in the box before it runs.
    form->ComCombo_BaudRate->setCurrentText("19200");
    form->ComCombo_BaudRateChange();
    // Written while the window is still open.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(setting("BaudRate", "ComPort"), "19200");
    EXPECT_EQ(setting("Port", "ComPort"), "COM3");
    // The file had no such section at the start. One baud box serves both ports, so the rate is
    // written to both sections and also given to the data module's two port objects, checked
    // below.
    EXPECT_EQ(setting("BaudRate", "ComPort_virtual"), "19200");
    EXPECT_EQ(dm->ComPort->Settings().BaudRate, "19200");
    EXPECT_EQ(dm->ComPort_virtual->Settings().BaudRate, "19200");
}

TEST_F(SettingWindow, TestPrintOnAnEmptyBoxAndOnAPtyPrinter) {
    open();
    form->btn_testPrintClick();
    EXPECT_EQ(boxes.texts, QStringList{PrinterConnectFailedMessage()});
    // Emptied so that the later checks for no box speak of the pty prints alone.
    boxes.texts.clear();

    PtyPair printer;
    ASSERT_TRUE(printer.ok());
    // Typed, not saved: the name in the box is the one used.
    form->cb_printer->setEditText(printer.slavePath());
    form->btn_testPrintClick();
    // A copy of the window's own shop with just the printer's name replaced, so the expected
    // receipt is built from the same data as the printed one.
    TShop shop = form->SInfo;
    shop.PrinterName = printer.slavePath();
    const QByteArray expected = MakeTestReceipt(shop);
    // Asks for one byte more than expected, so a surplus byte would make the comparison fail
    // instead of staying unread.
    EXPECT_EQ(printer.read(expected.size() + 1, 500), expected);
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(setting("PrinterName"), "<none>");

    // Stored, as the demo stores its printer: a pty is in no list, and still prints.
    form.reset();
    open(QString("PrinterName=%1\n").arg(printer.slavePath()).toUtf8());
    form->btn_testPrintClick();
    EXPECT_EQ(printer.read(expected.size() + 1, 500), expected);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(SettingWindow, TestPrintOnASpoolerQueue) {
    PrivateCups cups(TestUtil::makeTempDir("cups"));
    if (!cups.start())
        GTEST_SKIP() << "no private cupsd here: " << cups.why().toStdString();
    const QString capture = cups.dir() + "/out/Receipt_Q.bin";
    ASSERT_TRUE(cups.addQueue("Receipt_Q", "capture:" + capture));
    // A second queue, so that the name stored in the file and the one typed later differ: the
    // receipt has to reach Receipt_Q although Counter_Usb is stored.
    ASSERT_TRUE(cups.addQueue("Counter_Usb", "usb://Vendor/Model?serial=1"));
    // The stored queue is picked once the printer thread has listed the queues.
    open("PrinterName=Counter_Usb\n");
    // The index is -1 while the name is only text and turns valid once the listed queues contain
    // it.
    ASSERT_TRUE(TestUtil::waitFor([&] { return form->cb_printer->currentIndex() >= 0; }));
    EXPECT_EQ(form->cb_printer->currentText(), "Counter_Usb");

    form->cb_printer->setEditText("Receipt_Q");
    form->btn_testPrintClick();
    TShop shop = form->SInfo;
    shop.PrinterName = "Receipt_Q";
    const qsizetype size = MakeTestReceipt(shop).size();
    // A first wait for enough bytes, then for the worker to have nothing outstanding. Only after
    // both is the content compared exactly, which also catches anything printed beyond the
    // receipt.
    EXPECT_TRUE(TestUtil::waitFor([&] { return QFileInfo(capture).size() >= size; }, 20000));
    EXPECT_TRUE(TestUtil::waitFor([&] { return dm->PrinterWorker->Outstanding() == 0; }));
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(TestUtil::readFile(capture), MakeTestReceipt(shop));
    EXPECT_EQ(cups.jobTitles("Receipt_Q"), QStringList{"OrderPrint"});
}

// A print server that takes the connection and never answers: the window opens at once with
// the printers it has without the spooler, and a test print on a queue returns at once; its
// failure is told when its time limit is over.
TEST_F(SettingWindow, AHangingPrintServerNeverHoldsTheWindow) {
    const QByteArray savedServer = qgetenv("CUPS_SERVER");
    // Runs on every way out, a failed ASSERT included, so later tests do not inherit the hanging
    // server.
    const auto restore = qScopeGuard([&] { qputenv("CUPS_SERVER", savedServer); });
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Has to be set before open(), since opening the window already queues the request for the
    // printer list. Port 0 above let the system choose a free port, which is read back here.
    qputenv("CUPS_SERVER", "127.0.0.1:" + QByteArray::number(server.serverPort()));
    open("PrinterName=Counter_Q\n");
    EXPECT_EQ(form->cb_printer->currentText(), "Counter_Q");
    EXPECT_EQ(dm->PrinterWorker->Outstanding(), 1) << "the queues are asked on the printer thread";
    form->btn_testPrintClick();
    // The unanswered queue listing plus the test print waiting with it: the click has only added a
    // job and come back, so no box can have appeared yet.
    EXPECT_EQ(dm->PrinterWorker->Outstanding(), 2);
    EXPECT_TRUE(boxes.texts.isEmpty());
    ASSERT_TRUE(TestUtil::waitFor([&] { return dm->PrinterWorker->Outstanding() == 0; }, 60000));
    EXPECT_EQ(boxes.texts, QStringList{PrinterConnectFailedMessage()});
    EXPECT_EQ(form->cb_printer->currentText(), "Counter_Q");
}

// File number 3 plays once_sound3.wav and 0 plays nothing, so two clicks leave one call.
// Sound_Repeat=2 is there to show that a preview ignores the repeat setting.
TEST_F(SettingWindow, SoundPreviewPlaysTheSingleSetOnce) {
    open("Sound_Repeat=2\nSoundFile_D=3\nSoundFile_T=0\n");
    form->img_sound_dClick();
    form->img_sound_tClick();
    EXPECT_EQ(sounds.calls, QStringList{"once:" + Paths::DataDir() + "/once_sound3.wav"});
}

TEST_F(SettingWindow, LogoutAsksFirst) {
    open();
    const QByteArray before = TestUtil::readFile(Paths::SettingIni());
    boxes.setNextAnswer(IMessageBox::Cancel);
    form->btn_logoutClick();
    EXPECT_EQ(boxes.texts, QStringList{"로그아웃 하시겠습니까?"});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(TestUtil::readFile(Paths::SettingIni()), before);

    boxes.setNextAnswer(IMessageBox::Ok);
    // The file has no PrintCnt yet, so finding it afterwards shows that a confirmed logout saves
    // the window's settings before it closes.
    form->cb_printCnt->setCurrentIndex(2);
    form->btn_logoutClick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), Tfm_setting::mrSignedOut);
    EXPECT_EQ(setting("PrintCnt"), "2");
}

TEST_F(SettingWindow, VersionLabelAtTheEndOfTheOpening) {
    const QString current = QStringLiteral("# 최신버전입니다. -") + Velbrook_Lib::GetAppVersion();
    const QString needed =
        QStringLiteral("# 업데이트가 필요합니다. -") + Velbrook_Lib::GetAppVersion();
    const struct {
        const char* name;
        const char* versionIni; // nullptr: no file
        const char* published;
        QString label;
        bool clickable;
    } cases[] = {
        {"the same version", "[BrivantaOrder]\nVersion=1.0.3.12\n", "1.0.3.12", current, false},
        {"a newer one published", "[BrivantaOrder]\nVersion=1.0.3.11\n", "1.0.3.12", needed, true},
        {"no version file", nullptr, "1.0.3.12", needed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(Paths::DataDir());
        QFile::remove(Paths::DataDir() + "/version.ini");
        if (c.versionIni) {
            ASSERT_TRUE(TestUtil::writeFile(Paths::DataDir() + "/version.ini", c.versionIni));
        }
        ASSERT_TRUE(service->setVersion("BrivantaOrder", c.published));
        open();
        // The check finishes after the window is shown, so the label is empty at first and has to
        // be waited for.
        ASSERT_TRUE(TestUtil::waitFor([&] { return !form->lb_version->text().isEmpty(); }));
        EXPECT_EQ(form->lb_version->text(), c.label);
        EXPECT_TRUE(form->lb_version->isVisible());
        EXPECT_EQ(form->lb_version->cursor().shape(),
                  c.clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_FALSE(form->ProgressBar->isVisible());
        form.reset();
    }
}

TEST_F(SettingWindow, EscapeSavesAsTheCloseMarkDoes) {
    open("Sound_Repeat=2\n");
    form->radio_repeat->Button(1)->click();
    // QDialog by itself answers Escape with reject(); here the result must be Accepted and the
    // clicked value, 1 in place of 2, must be in the file.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(setting("Sound_Repeat"), "1");
}

// However the window goes while the installer arrives, the cursor comes back and no part of
// the installer is left behind.
TEST_F(SettingWindow, ClosedDuringTheDownloadLeavesNoCursorAndNoPartialFile) {
    const QString folder = TestUtil::makeTempDir("installer");
    ASSERT_TRUE(TestUtil::writeFile(folder + "/installer", QByteArray(512 * 1024, 'x')));
    ASSERT_TRUE(service->setInstaller(folder + "/installer"));
    ASSERT_TRUE(service->setVersion("BrivantaOrder", "9.9.9.9"));
    QString installer;
    const struct {
        const char* name;
        // Takes the owning pointer by reference, so that the last way can destroy the window
        // outright while the others only close it.
        std::function<void(std::unique_ptr<Tfm_setting>&)> close;
    } ways[] = {
        {"close mark", [](auto& f) { f->btn_exitClick(); }},
        {"Escape", [](auto& f) { QTest::keyClick(f.get(), Qt::Key_Escape); }},
        {"close request", [](auto& f) { f->close(); }},
        {"window destroyed", [](auto& f) { f.reset(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Slows the download so that it is still running when the window goes; a finished one
        // would leave nothing to cut short.
        ASSERT_TRUE(service->setFault(DevService::Slow, 20000, "download"));
        open();
        ASSERT_TRUE(
            TestUtil::waitFor([&] { return form->FUpdate && form->FUpdate->isClickable(); }));
        boxes.texts.clear();
        boxes.setNextAnswer(IMessageBox::Ok);
        form->lb_versionClick();
        ASSERT_TRUE(TestUtil::waitFor([&] { return requests("download").size() == 1; }));
        ASSERT_TRUE(QGuiApplication::overrideCursor());
        // Copied while the window lives: after "window destroyed" there is no FUpdate left to ask
        // for the path.
        installer = form->FUpdate->installerFile();
        EXPECT_TRUE(QFile::exists(installer));

        way.close(form);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(QFile::exists(installer));
        const QString line =
            "lb_versionClick : download cut short by closing the window, partial file removed: " +
            installer;
        const QStringList lines = TDebugWindow::Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const QString& l) { return l.endsWith(line); }));
        // Nothing more comes of it: no installation-error box, no file.
        QTest::qWait(300);
        // The one text is the question answered with Ok above. The wait before it gives a late
        // download event time to show itself.
        EXPECT_EQ(boxes.texts, QStringList{"지금 업데이트를 진행하시겠습니까?"});
        EXPECT_FALSE(QFile::exists(installer));
        form.reset();
        // The next pass needs both: its own fault set afresh, and an empty record so that its wait
        // for exactly one download request can come true.
        ASSERT_TRUE(service->clearFaults());
        ASSERT_TRUE(service->clearRecords());
    }
}
