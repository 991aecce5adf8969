// The notifier's version check and installer hand-off against the development service's update
// host: reading the answer, the label's states, and the click's download, checks and start.
#include "UpdateTest.h"

#include "common/TestUtil.h"
#include "platform/Paths.h"
#include "update/InstallerCheck.h"
#include "update/InstallerDownload.h"
#include "update/NotifierUpdate.h"
#include "update/UpdatePlaces.h"
#include "update/UpdateSignature.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
const QString kInstallError = QStringLiteral("설치 오류입니다.\r\n잠시 후 다시 시도하세요.");

void writeLocalVersion(const QByteArray& content) {
    const QString file = Paths::DataDir() + QStringLiteral("/version.ini");
    QFile::remove(file);
    if (!content.isNull()) {
        ASSERT_TRUE(TestUtil::writeFile(file, content));
    }
}

VersionLabelState check(NotifierUpdate& update) {
    QSignalSpy done(&update, &NotifierUpdate::checkFinished);
    update.StartCheck();
    EXPECT_TRUE(done.wait(20000));
    return update.state();
}

// Runs a click to its end; true when it started the installer.
bool click(NotifierUpdate& update) {
    QSignalSpy finished(&update, &NotifierUpdate::updateFinished);
    update.StartUpdate();
    if (finished.isEmpty()) {
        EXPECT_TRUE(finished.wait(20000));
    }
    return !finished.isEmpty() && finished.first().first().toBool();
}

QString appFileName() {
    return QFileInfo(Paths::AppFile()).fileName();
}
} // namespace

TEST(VersionAnswerTest, NamesMatchInAnyCaseBeforeTheFirstEqualsSign) {
    struct Case {
        QString text, name, value;
    } cases[] = {
        {"Version=1.2\r\nHash=ab\r\n", "Version", "1.2"},
        {"version=1.2", "Version", "1.2"},
        {"Version = 1.2", "Version", ""},
        {"Version=1.2\nVersion=9", "Version", "1.2"},
        {"Version= 1.2 ", "Version", " 1.2 "},
        {"A=1\rVERSION=3\r", "Version", "3"},
        {"Download=https://h/a?b=c", "Download", "https://h/a?b=c"},
        {"Version\r\nHash=", "Version", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionAnswer::FromText(c.text).Value(c.name), c.value) << c.text.toStdString();
    EXPECT_TRUE(VersionAnswer::FromText("").isEmpty());
    EXPECT_FALSE(VersionAnswer::FromText("\r\n").isEmpty());
}

TEST_F(UpdateTest, LabelStates) {
    struct Case {
        const char* what;
        QByteArray local;  // version.ini, null for none
        QByteArray answer; // a body of our own, or null for the service's own answer
        bool hostDown;
        VersionLabelState state;
    } cases[] = {
        {"equal", "[BrivantaOrder]\nVersion=1.0.0.2\n", {}, false, VersionLabelState::Current},
        {"older published", "[BrivantaOrder]\nVersion=1.0.10\n", "Version=1.0.9\r\n", false,
         VersionLabelState::UpdateNeeded},
        {"newer published",
         "[BrivantaOrder]\nVersion=1.0.0.1\n",
         {},
         false,
         VersionLabelState::UpdateNeeded},
        {"no version.ini", {}, {}, false, VersionLabelState::UpdateNeeded},
        {"lower-case name", "[BrivantaOrder]\nVersion=1.2\n", "version=1.2\r\n", false,
         VersionLabelState::Current},
        {"blanks around =", "[BrivantaOrder]\nVersion=1.2\n", "Version = 1.2\r\n", false,
         VersionLabelState::UpdateNeeded},
        {"no Version line, none installed",
         {},
         "Download=x\r\n",
         false,
         VersionLabelState::Current},
        {"host down", "[BrivantaOrder]\nVersion=1.0.0.2\n", {}, true, VersionLabelState::NoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeLocalVersion(c.local);
        ASSERT_TRUE(service->clearFaults());
        if (!c.answer.isNull()) {
            ASSERT_TRUE(service->answerWith(c.answer, "version"));
        }
        if (c.hostDown)
            qputenv("BRIVANTA_UPDATE_HOST", deadHost().toUtf8());
        NotifierUpdate update;
        EXPECT_EQ(check(update), c.state);
        EXPECT_EQ(update.isClickable(), c.state == VersionLabelState::UpdateNeeded);
        service->exportEnvironment();
    }
    EXPECT_EQ(requests("version").first()["query"].toString(), "name=BrivantaOrder");

    const QRegularExpression version(QStringLiteral(" - Ver \\d+\\.\\d+\\.\\d+\\.\\d+$"));
    EXPECT_TRUE(VersionLabel::Text(VersionLabelState::Current).startsWith("# 최신버전입니다."));
    EXPECT_TRUE(
        VersionLabel::Text(VersionLabelState::UpdateNeeded).startsWith("# 업데이트가 필요합니다."));
    EXPECT_TRUE(version.match(VersionLabel::Text(VersionLabelState::Current)).hasMatch());
    EXPECT_TRUE(VersionLabel::Text(VersionLabelState::NoAnswer).isEmpty());
}

TEST_F(UpdateTest, ClickDownloadsChecksAndStartsTheInstaller) {
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    ASSERT_TRUE(service->setExecOption("BrivantaOrder", "--silent --dir \"a b\""));
    NotifierUpdate update;
    ASSERT_EQ(check(update), VersionLabelState::UpdateNeeded);
    QSignalSpy begin(&update, &NotifierUpdate::downloadBegin);
    QSignalSpy end(&update, &NotifierUpdate::downloadEnd);
    QSignalSpy busy(&update, &NotifierUpdate::busyChanged);
    boxes.setNextAnswer(IMessageBox::Ok);
    EXPECT_TRUE(click(update));

    EXPECT_EQ(boxes.texts, QStringList{"지금 업데이트를 진행하시겠습니까?"});
    EXPECT_EQ(recorded(installerRecord),
              QStringList({"4", "[--silent]", "[--dir]", "[a b]", "[" + appFileName() + "]"}));
    const QString installer = QDir::tempPath() + "/BrivantaOrderSetup";
    ASSERT_EQ(begin.size(), 1);
    EXPECT_EQ(begin.first().first().toLongLong(), QFileInfo(installer).size());
    EXPECT_EQ(end.size(), 1);
    ASSERT_EQ(busy.size(), 2);
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
    // Ours alone, and left behind.
    EXPECT_EQ(QFileInfo(installer).permissions() &
                  (QFile::ReadGroup | QFile::WriteOther | QFile::ReadOther | QFile::WriteGroup),
              QFile::Permissions());
}

TEST_F(UpdateTest, MismatchesGiveTheMessageAndStartNothing) {
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    const QStringList lines = answerLines();
    const QString hash = VersionAnswer::FromText(lines.join('\n')).Value("Hash");
    const QString size = VersionAnswer::FromText(lines.join('\n')).Value("FileSize");
    const QByteArray otherKey = QByteArray(32, '\x01').toBase64();
    struct Case {
        const char* what;
        QByteArray answer;
        QByteArray key; // BRIVANTA_UPDATE_PUBKEY, null for the service's
        bool downloadFails;
    } cases[] = {
        {"upper-case digest", answerWith(lines, "Hash", hash.toUpper()), {}, false},
        {"other digest", answerWith(lines, "Hash", QString(32, '0')), {}, false},
        {"size with a leading zero", answerWith(lines, "FileSize", "0" + size), {}, false},
        {"size with a separator",
         answerWith(lines, "FileSize", size.left(1) + "," + size.mid(1)),
         {},
         false},
        {"signature by another key", answerWith(lines, "Hash", hash), otherKey, false},
        {"no signature", answerWith(lines, "Signature", QString()), {}, false},
        {"broken signature", answerWith(lines, "Signature", "AAAA"), {}, false},
        {"download fails", answerWith(lines, "Hash", hash), {}, true},
        {"download longer than its size", answerWith(lines, "Hash", hash), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(service->clearFaults() && service->answerWith(c.answer, "version"));
        if (c.downloadFails && QByteArray(c.what).contains("longer"))
            ASSERT_TRUE(service->setFault(DevService::Padded, 1 << 20, "download"));
        else if (c.downloadFails) {
            ASSERT_TRUE(service->setFault(DevService::Status, 404, "download"));
        }
        if (!c.key.isNull())
            qputenv("BRIVANTA_UPDATE_PUBKEY", c.key);
        boxes.texts.clear();
        NotifierUpdate update;
        ASSERT_EQ(check(update), VersionLabelState::UpdateNeeded);
        QSignalSpy end(&update, &NotifierUpdate::downloadEnd);
        boxes.setNextAnswer(IMessageBox::Ok);
        EXPECT_FALSE(click(update));
        EXPECT_EQ(boxes.texts, QStringList({"지금 업데이트를 진행하시겠습니까?", kInstallError}));
        EXPECT_GE(end.size(), 1);
        EXPECT_FALSE(update.isUpdating());
        // Nothing that failed is left for anyone to start.
        EXPECT_FALSE(QFileInfo::exists(UpdatePlaces::InstallerFile("BrivantaOrder")));
        service->exportEnvironment();
    }
    EXPECT_TRUE(recorded(installerRecord, 500).isEmpty());
}

TEST_F(UpdateTest, WithoutAKeyAnAnswerWithoutSignatureStillWorks) {
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    ASSERT_TRUE(service->answerWith(answerWith(answerLines(), "Signature", QString()), "version"));
    qunsetenv("BRIVANTA_UPDATE_PUBKEY");
    NotifierUpdate update;
    ASSERT_EQ(check(update), VersionLabelState::UpdateNeeded);
    boxes.setNextAnswer(IMessageBox::Ok);
    EXPECT_TRUE(click(update));
    EXPECT_EQ(recorded(installerRecord),
              QStringList({"2", "[--silent]", "[" + appFileName() + "]"}));
}

TEST_F(UpdateTest, ClicksThatDoNothing) {
    // Cancel, a current label, and a second click while the download runs.
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    NotifierUpdate update;
    ASSERT_EQ(check(update), VersionLabelState::UpdateNeeded);
    boxes.setNextAnswer(IMessageBox::Cancel);
    EXPECT_FALSE(click(update));
    EXPECT_TRUE(requests("download").isEmpty());

    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.2\n");
    NotifierUpdate current;
    ASSERT_EQ(check(current), VersionLabelState::Current);
    QSignalSpy none(&current, &NotifierUpdate::updateFinished);
    current.StartUpdate();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(boxes.texts.size() == 1);

    ASSERT_TRUE(service->setFault(DevService::Slow, 1500, "download"));
    boxes.setNextAnswer(IMessageBox::Ok);
    QSignalSpy finished(&update, &NotifierUpdate::updateFinished);
    update.StartUpdate();
    // The click returns at once; the window goes on while the installer arrives.
    EXPECT_TRUE(update.isUpdating());
    update.StartUpdate();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(requests("download").size(), 1);
}

TEST_F(UpdateTest, InstallerFileIsNeverALinkOrSomeoneElsesFile) {
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    const QString victim = TestUtil::makeTempDir("victim") + "/file";
    ASSERT_TRUE(TestUtil::writeFile(victim, "keep"));
    const QString installer = UpdatePlaces::InstallerFile("BrivantaOrder");
    ASSERT_TRUE(QFile::link(victim, installer));
    NotifierUpdate update;
    ASSERT_EQ(check(update), VersionLabelState::UpdateNeeded);
    boxes.setNextAnswer(IMessageBox::Ok);
    EXPECT_TRUE(click(update));
    EXPECT_EQ(TestUtil::readFile(victim), "keep");
    EXPECT_FALSE(QFileInfo(installer).isSymLink());
    EXPECT_EQ(recorded(installerRecord).size(), 3);
}

TEST_F(UpdateTest, TheServiceSignsWhatItAnnounces) {
    const VersionAnswer answer = VersionAnswer::FromText(answerLines().join('\n'));
    const QString file = TestUtil::makeTempDir("check") + "/setup";
    QFile::copy(QDir::tempPath() + "/standin/installer", file);
    EXPECT_EQ(InstallerCheck::Check(file, answer), InstallerCheck::Result::Match);
    ASSERT_TRUE(TestUtil::writeFile(file, TestUtil::readFile(file).replace("echo", "ECHO")));
    EXPECT_NE(InstallerCheck::Check(file, answer), InstallerCheck::Result::Match);
    EXPECT_FALSE(UpdateSignature::Verify("data", answer.Value("Signature"), service->updateKey()));
    EXPECT_EQ(InstallerCheck::Check(file + ".missing", answer), InstallerCheck::Result::Unreadable);
}

// A download stops as soon as it passes its bound and leaves no file, on every failure.
TEST_F(UpdateTest, ADownloadStopsAtItsBoundAndFailuresLeaveNoFile) {
    const VersionAnswer answer = VersionAnswer::FromText(answerLines().join('\n'));
    const qint64 size = InstallerCheck::AnnouncedSize(answer);
    ASSERT_GT(size, 0);
    EXPECT_EQ(InstallerCheck::AnnouncedSize(VersionAnswer::FromText("FileSize=045")), 0);
    EXPECT_EQ(InstallerCheck::AnnouncedSize(VersionAnswer::FromText("FileSize=-1")), 0);
    const QUrl url(answer.Value("Download"));
    const QString file = TestUtil::makeTempDir("bound") + "/setup";
    const struct {
        const char* what;
        int fault; // a DevService::Fault, or -1 for none
        qint64 arg, bound;
        bool ok;
    } cases[] = {
        {"within its size", -1, 0, size, true},
        {"64 MiB past its size", DevService::Padded, 64 << 20, size, false},
        {"a size no file matches", -1, 0, 0, false},
        {"cut short", DevService::Cut, 0, size, false},
        {"not found", DevService::Status, 404, size, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(service->clearFaults());
        if (c.fault >= 0) {
            ASSERT_TRUE(service->setFault(DevService::Fault(c.fault), int(c.arg), "download"));
        }
        InstallerDownload download;
        QSignalSpy finished(&download, &InstallerDownload::finished);
        qint64 received = 0;
        QObject::connect(&download, &InstallerDownload::work,
                         [&](qint64 bytes) { received = bytes; });
        ASSERT_TRUE(download.start(url, file, c.bound));
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_EQ(finished.first().first().toBool(), c.ok) << download.errorText().toStdString();
        EXPECT_EQ(QFileInfo::exists(file), c.ok);
        if (c.fault == DevService::Padded) {
            EXPECT_TRUE(download.errorText().contains("longer than the announced"));
            EXPECT_LT(received, c.arg / 2) << "read on past the bound";
        }
    }
}

// Cut short, by cancel() or by the end of the object, a running download leaves no file; a
// finished one keeps its file through both.
TEST_F(UpdateTest, ACancelledDownloadLeavesNoFileAFinishedOneKeepsIt) {
    const VersionAnswer answer = VersionAnswer::FromText(answerLines().join('\n'));
    const QUrl url(answer.Value("Download"));
    const QString file = TestUtil::makeTempDir("cancel") + "/setup";
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        ASSERT_TRUE(service->setFault(DevService::Slow, 20000, "download"));
        auto download = std::make_unique<InstallerDownload>();
        QSignalSpy finished(download.get(), &InstallerDownload::finished);
        ASSERT_TRUE(download->start(url, file, InstallerCheck::AnnouncedSize(answer)));
        ASSERT_TRUE(download->isRunning());
        ASSERT_TRUE(QFileInfo::exists(file));
        if (destroy) {
            download.reset();
        } else {
            download->cancel();
            EXPECT_FALSE(download->isRunning());
        }
        EXPECT_FALSE(QFileInfo::exists(file));
        QTest::qWait(100);
        EXPECT_TRUE(finished.isEmpty());
    }
    ASSERT_TRUE(service->clearFaults());
    {
        InstallerDownload download;
        QSignalSpy finished(&download, &InstallerDownload::finished);
        ASSERT_TRUE(download.start(url, file, InstallerCheck::AnnouncedSize(answer)));
        ASSERT_TRUE(finished.wait(60000));
        ASSERT_TRUE(finished.first().first().toBool()) << download.errorText().toStdString();
        download.cancel();
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    EXPECT_TRUE(QFileInfo::exists(file));
}
