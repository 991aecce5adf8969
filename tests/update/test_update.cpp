// The notifier's version check and installer hand-off against the development service's update
// host: reading the answer, the label's states, and the click's download, checks and start.
#include "UpdateTest.h"

#include "common/TestUtil.h"
#include "platform/Paths.h"
#include "support/ErrorManager.h"
#include "update/InstallerCheck.h"
#include "update/InstallerDownload.h"
#include "update/InstallerFile.h"
#include "update/NotifierUpdate.h"
#include "update/ReleaseManifest.h"
#include "update/UpdatePlaces.h"
#include "update/UpdateSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {
// The second box that a failed update shows. The comparison is exact, so the line break must stay
// \r\n.
const QString kInstallError = QStringLiteral("설치 오류입니다.\r\n잠시 후 다시 시도하세요.");

// A null array means no version.ini at all, while an empty one would write an empty file. The old
// file goes first, so the null case really finds none. ASSERT_TRUE leaves only this helper when it
// fails; the calling test runs on.
void writeLocalVersion(const QByteArray& content) {
    const QString file = Paths::DataDir() + QStringLiteral("/version.ini");
    QFile::remove(file);
    if (!content.isNull()) {
        ASSERT_TRUE(TestUtil::writeFile(file, content));
    }
}

// Runs one version check to its end and gives the state it left. wait() counts only a signal that
// arrives while it waits, so checkFinished has to come from the event loop and not from inside
// StartCheck().
VersionLabelState check(NotifierUpdate& update) {
    QSignalSpy done(&update, &NotifierUpdate::checkFinished);
    update.StartCheck();
    EXPECT_TRUE(done.wait(20000));
    return update.state();
}

// Runs a click to its end; true when it started the installer.
bool click(NotifierUpdate& update) {
    // The spy exists before the click because updateFinished may be emitted inside StartUpdate()
    // itself. Waiting then would last the full 20 seconds for a second signal, so the wait is made
    // only when none has come yet. A click that emits nothing fails here; tests that expect
    // silence call StartUpdate() directly.
    QSignalSpy finished(&update, &NotifierUpdate::updateFinished);
    update.StartUpdate();
    if (finished.isEmpty()) {
        EXPECT_TRUE(finished.wait(20000));
    }
    // The signal's first argument tells whether the installer started. After a timeout the list is
    // empty, which is read as false instead of reaching into it.
    return !finished.isEmpty() && finished.first().first().toBool();
}

// The notifier's own file name, which the installer is expected to get as its last argument.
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
    // Text without a character is an empty answer, but a lone line break is not, although it holds
    // no name either.
    EXPECT_TRUE(VersionAnswer::FromText("").isEmpty());
    EXPECT_FALSE(VersionAnswer::FromText("\r\n").isEmpty());
}

// Each row sets the installed version, what is published and what happens on the way, then expects
// one label state and one log line or an empty log. Versions compare by number, part by part:
// 1.0.9 is older than 1.0.10, though as text it would sort after it. Such a step back is refused
// unless the release says Rollback=1 and Replaces names the installed 1.0.10.
TEST_F(UpdateTest, LabelStates) {
    struct Case {
        const char* what;
        QByteArray local;                         // version.ini, null for none
        QList<QPair<QString, QString>> published; // release fields the service signs
        QString changedKey, changedValue;         // a line changed on its way
        bool hostDown;
        VersionLabelState state;
        QString logLine; // in the error log; empty: nothing there
    } cases[] = {
        {"equal",
         "[BrivantaOrder]\nVersion=1.0.0.2\n",
         {},
         {},
         {},
         false,
         VersionLabelState::Current,
         {}},
        {"newer published",
         "[BrivantaOrder]\nVersion=1.0.0.1\n",
         {},
         {},
         {},
         false,
         VersionLabelState::UpdateNeeded,
         {}},
        {"no version.ini", {}, {}, {}, {}, false, VersionLabelState::UpdateNeeded, {}},
        {"older published",
         "[BrivantaOrder]\nVersion=1.0.10\n",
         {{"Version", "1.0.9"}},
         {},
         {},
         false,
         VersionLabelState::NoAnswer,
         "VersionCheck refused : version 1.0.9 is not newer than the installed 1.0.10"},
        {"rollback release",
         "[BrivantaOrder]\nVersion=1.0.10\n",
         {{"Version", "1.0.9"}, {"Rollback", "1"}, {"Replaces", "1.0.10"}},
         {},
         {},
         false,
         VersionLabelState::UpdateNeeded,
         {}},
        {"changed on its way",
         "[BrivantaOrder]\nVersion=1.0.0.2\n",
         {},
         "Version",
         "1.0.0.3",
         false,
         VersionLabelState::NoAnswer,
         "VersionCheck refused : the manifest's signature is missing or not valid"},
        {"another product",
         "[BrivantaOrder]\nVersion=1.0.0.1\n",
         {{"Product", "Dorvik"}},
         {},
         {},
         false,
         VersionLabelState::NoAnswer,
         "VersionCheck refused : the manifest is for Dorvik, not BrivantaOrder"},
        // The person asked: a release still being staged is offered to every shop.
        {"outside the rollout",
         "[BrivantaOrder]\nVersion=1.0.0.1\n",
         {{"Rollout", "0"}},
         {},
         {},
         false,
         VersionLabelState::UpdateNeeded,
         {}},
        {"host down",
         "[BrivantaOrder]\nVersion=1.0.0.2\n",
         {},
         {},
         {},
         true,
         VersionLabelState::NoAnswer,
         {}},
    };
    // The error manager is global to the process, so its log is sent to a folder of this test's
    // own and the manager is reset after the loop.
    TErrorManager::UseErrorManager();
    const QString logs = TestUtil::makeTempDir("labellog");
    TErrorManager::SetPath(logs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeLocalVersion(c.local);
        // Local files and log are cleared before each case, so no state or log line of the case
        // before can decide this one.
        QFile::remove(Paths::DataDir() + "/release.ini");
        QDir(logs).removeRecursively();
        // Published fields stay in the service from case to case. Every field that a row may
        // change is put back here first; a new row that changes another field needs its reset
        // added, or the rows after it inherit the value.
        ASSERT_TRUE(service->clearFaults() && service->setVersion("BrivantaOrder", "1.0.0.2") &&
                    release("Product", "BrivantaOrder") && release("Rollout", "100") &&
                    release("Rollback", "0") && release("Replaces", ""));
        for (const auto& [field, value] : c.published)
            ASSERT_TRUE(release(field, value));
        // The line is replaced in an answer that is already signed, and the signature stays as it
        // was. Publishing the value through release() would have it signed anew and prove nothing
        // about tampering.
        if (!c.changedKey.isEmpty()) {
            ASSERT_TRUE(service->answerWith(answerWith(answerLines(), c.changedKey, c.changedValue),
                                            "version"));
        }
        // The dead host has to be in the environment before the object is made and its check runs.
        if (c.hostDown)
            qputenv("BRIVANTA_UPDATE_HOST", deadHost().toUtf8());
        NotifierUpdate update;
        EXPECT_EQ(check(update), c.state);
        // Only UpdateNeeded takes a click; Current and NoAnswer do not.
        EXPECT_EQ(update.isClickable(), c.state == VersionLabelState::UpdateNeeded);
        const QString log = TestUtil::errorLog(logs);
        // An empty logLine demands an empty log, not just any log. So an unreachable host gives
        // NoAnswer silently, while a refused manifest gives the same state with its reason logged.
        if (c.logLine.isEmpty())
            EXPECT_TRUE(log.isEmpty()) << log.toStdString();
        else
            EXPECT_TRUE(log.contains(c.logLine)) << log.toStdString();
        service->exportEnvironment();
    }
    TErrorManager::Reset();
    // The query is compared whole: the request names the product and nothing else, so the
    // installed version is not sent and the comparison is made on this side.
    EXPECT_EQ(requests("version").first()["query"].toString(), "name=BrivantaOrder");

    const QRegularExpression version(QStringLiteral(" - Ver \\d+\\.\\d+\\.\\d+\\.\\d+$"));
    EXPECT_TRUE(VersionLabel::Text(VersionLabelState::Current).startsWith("# 최신버전입니다."));
    EXPECT_TRUE(
        VersionLabel::Text(VersionLabelState::UpdateNeeded).startsWith("# 업데이트가 필요합니다."));
    EXPECT_TRUE(version.match(VersionLabel::Text(VersionLabelState::Current)).hasMatch());
    // Without an answer there is no label text at all, not even a version.
    EXPECT_TRUE(VersionLabel::Text(VersionLabelState::NoAnswer).isEmpty());
}

TEST_F(UpdateTest, ClickDownloadsChecksAndStartsTheInstaller) {
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    // The quotes group "a b" into one argument and are dropped. The options give three arguments,
    // --silent, --dir and a b, and the application's file name is added as the fourth.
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
    const QString installer = update.installerFile();
    ASSERT_EQ(begin.size(), 1);
    // downloadBegin carries the full size before the data arrives, and it must equal the size of
    // the file that ends up on disk.
    EXPECT_EQ(begin.first().first().toLongLong(), QFileInfo(installer).size());
    EXPECT_EQ(end.size(), 1);
    // Busy goes on once and off once, in this order; a missing second signal would leave the
    // window busy.
    ASSERT_EQ(busy.size(), 2);
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
    // Ours alone, in a folder of its own that is ours alone, and left behind.
    EXPECT_EQ(QFileInfo(installer).permissions() &
                  (QFile::ReadGroup | QFile::WriteOther | QFile::ReadOther | QFile::WriteGroup),
              QFile::Permissions());
    // The installer's folder lies directly in the temporary folder, not deeper.
    const QFileInfo folder(QFileInfo(installer).path());
    EXPECT_EQ(folder.path() + '/', QDir::tempPath() + '/');
    // Qt reports the current user's rights in the User flags as well as in the Owner flags. The
    // User flags are masked out, and what remains must be exactly read, write and enter for the
    // owner.
    EXPECT_EQ((folder.permissions() &
               ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// In every row the label still offers the update and the person agrees; the failure comes only
// with the download or the check of the file. Each must end in the error message, no running
// update, no leftover folder and no started installer.
TEST_F(UpdateTest, MismatchesGiveTheMessageAndStartNothing) {
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    const QStringList lines = answerLines();
    const QString hash = VersionAnswer::FromText(lines.join('\n')).Value("Hash");
    // Another installer of the same size whose MD5 the answer carries: only the signed SHA-512
    // tells it apart.
    const QString other = TestUtil::makeTempDir("other") + "/installer";
    // "ECHO" is as long as "echo", so the size still matches and only the content differs.
    ASSERT_TRUE(TestUtil::writeFile(
        other,
        TestUtil::readFile(QDir::tempPath() + "/standin/installer").replace("echo", "ECHO")));
    const QString otherHash = QString::fromLatin1(
        QCryptographicHash::hash(TestUtil::readFile(other), QCryptographicHash::Md5).toHex());
    struct Case {
        const char* what;
        QByteArray answer;
        bool swapInstaller;
        int fault; // a DevService::Fault on the download, or -1
        int arg;
    } cases[] = {
        {"upper-case digest", answerWith(lines, "Hash", hash.toUpper()), false, -1, 0},
        {"other digest", answerWith(lines, "Hash", QString(32, '0')), false, -1, 0},
        {"another installer with its MD5", answerWith(lines, "Hash", otherHash), true, -1, 0},
        {"download fails", answerWith(lines, "Hash", hash), false, DevService::Status, 404},
        {"download longer than its size", answerWith(lines, "Hash", hash), false,
         DevService::Padded, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer is fixed text from here on, so swapping the installer later does not change
        // what is announced.
        ASSERT_TRUE(service->clearFaults() && service->answerWith(c.answer, "version"));
        if (c.fault >= 0) {
            ASSERT_TRUE(service->setFault(DevService::Fault(c.fault), c.arg, "download"));
        }
        boxes.texts.clear();
        NotifierUpdate update;
        // Changing Hash does not spoil the signature, as the label is still UpdateNeeded. The MD5
        // line is therefore outside the signed text, and a wrong one is noticed only once the file
        // is there.
        ASSERT_EQ(check(update), VersionLabelState::UpdateNeeded);
        if (c.swapInstaller) {
            ASSERT_TRUE(service->setInstaller(other));
        }
        QSignalSpy end(&update, &NotifierUpdate::downloadEnd);
        boxes.setNextAnswer(IMessageBox::Ok);
        EXPECT_FALSE(click(update));
        // Exactly two boxes, the question and then the error: a failure is reported once.
        EXPECT_EQ(boxes.texts, QStringList({"지금 업데이트를 진행하시겠습니까?", kInstallError}));
        EXPECT_GE(end.size(), 1);
        EXPECT_FALSE(update.isUpdating());
        // Nothing that failed is left for anyone to start.
        EXPECT_TRUE(InstallerFile::Folders("BrivantaOrder").isEmpty());
        ASSERT_TRUE(service->setInstaller(QDir::tempPath() + "/standin/installer"));
    }
    // Looked at once after the loop, this covers all the rows: a start by any of them would have
    // left a record.
    EXPECT_TRUE(recorded(installerRecord, 500).isEmpty());
}

// One object is checked three times while the key in the environment changes. The reason moves
// from a missing key to a signature that is not valid, so the key is read anew at each check.
TEST_F(UpdateTest, WithoutAKeyNothingIsOffered) {
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    qunsetenv("BRIVANTA_UPDATE_PUBKEY");
    NotifierUpdate update;
    EXPECT_EQ(check(update), VersionLabelState::NoAnswer);
    EXPECT_EQ(update.outcome().reason, "no update signing key: the manifest cannot be verified");
    // A key that is not one verifies nothing either.
    qputenv("BRIVANTA_UPDATE_PUBKEY", "AAAA");
    EXPECT_EQ(check(update), VersionLabelState::NoAnswer);
    // This one decodes to 32 bytes but is not the service's key, so the refusal comes from the
    // signature.
    qputenv("BRIVANTA_UPDATE_PUBKEY", QByteArray(32, '\x01').toBase64());
    EXPECT_EQ(check(update), VersionLabelState::NoAnswer);
    EXPECT_EQ(update.outcome().reason, "the manifest's signature is missing or not valid");
}

TEST_F(UpdateTest, ClicksThatDoNothing) {
    // Cancel, a current label, and a second click while the download runs.
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    NotifierUpdate update;
    ASSERT_EQ(check(update), VersionLabelState::UpdateNeeded);
    // A refused question still ends with updateFinished(false), which click() waits for, and
    // nothing is requested from the service.
    boxes.setNextAnswer(IMessageBox::Cancel);
    EXPECT_FALSE(click(update));
    EXPECT_TRUE(requests("download").isEmpty());

    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.2\n");
    NotifierUpdate current;
    ASSERT_EQ(check(current), VersionLabelState::Current);
    QSignalSpy none(&current, &NotifierUpdate::updateFinished);
    // Called directly because click() would wait for a signal that must not come here.
    current.StartUpdate();
    EXPECT_TRUE(none.isEmpty());
    // The one text is the question cancelled above; a current label does not even ask.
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
    // One request for two clicks: the second was dropped, not queued.
    EXPECT_EQ(requests("download").size(), 1);
}

// Nothing another user leaves in the shared temporary folder, at the old fixed name or at a
// name like the private folders', blocks an update or is touched by one.
TEST_F(UpdateTest, WhatOthersLeaveInTheTemporaryFolderNeverBlocksAnUpdate) {
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    const QString victim = TestUtil::makeTempDir("victim") + "/file";
    ASSERT_TRUE(TestUtil::writeFile(victim, "keep"));
    // Both names are planted in the temporary folder that the update itself uses. A private folder
    // has to get a name that does not collide with either.
    const QString fixed = QDir::tempPath() + "/BrivantaOrderSetup";
    const QString lookalike = QDir::tempPath() + "/BrivantaOrderSetup.AAAAAA";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link at the old name", [&] { ASSERT_TRUE(QFile::link(victim, fixed)); }},
        {"another user's file at the old name",
         [&] {
             ASSERT_TRUE(TestUtil::writeFile(fixed, "keep"));
             // As root the tests can make it someone else's for real.
             ASSERT_TRUE(TestUtil::giveAway(fixed));
         }},
        {"another user's folder at a look-alike name",
         [&] {
             ASSERT_TRUE(TestUtil::writeFile(lookalike + "/BrivantaOrderSetup", "keep"));
             ASSERT_TRUE(TestUtil::giveAway(lookalike));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the link does not remove its target, so the victim file lives through all the
        // cases. The record is deleted too, or the installer run of an earlier case would pass for
        // this one.
        QFile::remove(fixed);
        QDir(lookalike).removeRecursively();
        QFile::remove(installerRecord);
        c.plant();
        NotifierUpdate update;
        ASSERT_EQ(check(update), VersionLabelState::UpdateNeeded);
        boxes.setNextAnswer(IMessageBox::Ok);
        EXPECT_TRUE(click(update));
        // Three lines are the count and two arguments, so the installer really ran despite what
        // was planted.
        EXPECT_EQ(recorded(installerRecord).size(), 3);
        EXPECT_EQ(TestUtil::readFile(victim), "keep");
        // In the link case the target was compared just above; a plain file at the old name must
        // still hold its planted text.
        EXPECT_TRUE(QFileInfo(fixed).isSymLink() || !QFileInfo::exists(fixed) ||
                    TestUtil::readFile(fixed) == "keep");
        EXPECT_TRUE(!QFileInfo::exists(lookalike) ||
                    TestUtil::readFile(lookalike + "/BrivantaOrderSetup") == "keep");
        EXPECT_FALSE(update.installerFile().startsWith(lookalike));
    }
    QFile::remove(fixed);
    QDir(lookalike).removeRecursively();
}

// The signature covers the canonical text built from the answer's fields, so a single added "x"
// breaks it. The file is then checked against the same answer: a copy matches, an altered copy of
// equal size does not, and a file that cannot be read has a result of its own.
TEST_F(UpdateTest, TheServiceSignsWhatItAnnounces) {
    const VersionAnswer answer = VersionAnswer::FromText(answerLines().join('\n'));
    const ReleaseManifest manifest = ReleaseManifest::FromAnswer(answer);
    EXPECT_TRUE(UpdateSignature::Verify(manifest.CanonicalText(), answer.Value("Signature"),
                                        service->updateKey()));
    EXPECT_FALSE(UpdateSignature::Verify(manifest.CanonicalText() + "x", answer.Value("Signature"),
                                         service->updateKey()));
    const QString file = TestUtil::makeTempDir("check") + "/setup";
    QFile::copy(QDir::tempPath() + "/standin/installer", file);
    EXPECT_EQ(InstallerCheck::Check(file, answer, manifest), InstallerCheck::Result::Match);
    ASSERT_TRUE(TestUtil::writeFile(file, TestUtil::readFile(file).replace("echo", "ECHO")));
    EXPECT_NE(InstallerCheck::Check(file, answer, manifest), InstallerCheck::Result::Match);
    EXPECT_EQ(InstallerCheck::Check(file + ".missing", answer, manifest),
              InstallerCheck::Result::Unreadable);
}

// A download stops as soon as it passes its bound and leaves no file, on every failure.
TEST_F(UpdateTest, ADownloadStopsAtItsBoundAndFailuresLeaveNoFile) {
    const VersionAnswer answer = VersionAnswer::FromText(answerLines().join('\n'));
    const qint64 size = InstallerCheck::AnnouncedSize(answer);
    ASSERT_GT(size, 0);
    // A leading zero or a minus sign is not taken as a size; 0 stands for no usable size.
    EXPECT_EQ(InstallerCheck::AnnouncedSize(VersionAnswer::FromText("FileSize=045")), 0);
    EXPECT_EQ(InstallerCheck::AnnouncedSize(VersionAnswer::FromText("FileSize=-1")), 0);
    const QUrl url(answer.Value("Download"));
    const QString file = TestUtil::makeTempDir("bound") + "/setup";
    // bound is the most bytes accepted. With a bound of 0 even the proper installer is refused, so
    // an unusable announced size cannot turn into an unlimited download.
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
        // Keeps the last progress value reported, to tell how far the download had read when it
        // stopped.
        qint64 received = 0;
        QObject::connect(&download, &InstallerDownload::work,
                         [&](qint64 bytes) { received = bytes; });
        // start() succeeds in every row, even with a bound of 0; the failure arrives through
        // finished.
        ASSERT_TRUE(download.start(url, file, c.bound));
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_EQ(finished.first().first().toBool(), c.ok) << download.errorText().toStdString();
        // All rows share one path, and the first leaves its file there. The failing row after it
        // must therefore end with that path empty, not merely avoid creating a file.
        EXPECT_EQ(QFileInfo::exists(file), c.ok);
        if (c.fault == DevService::Padded) {
            EXPECT_TRUE(download.errorText().contains("longer than the announced"));
            // The padding is 64 << 20, or 67108864 bytes, and fewer than half of them may have
            // been read. Checking the size only after the whole body had arrived would fail here.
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
        // The delay is far longer than the test needs, so the download is surely still running
        // when it is cut short.
        ASSERT_TRUE(service->setFault(DevService::Slow, 20000, "download"));
        auto download = std::make_unique<InstallerDownload>();
        QSignalSpy finished(download.get(), &InstallerDownload::finished);
        ASSERT_TRUE(download->start(url, file, InstallerCheck::AnnouncedSize(answer)));
        ASSERT_TRUE(download->isRunning());
        // The file exists as soon as start() returns, which makes its absence below proof of a
        // removal.
        ASSERT_TRUE(QFileInfo::exists(file));
        if (destroy) {
            download.reset();
        } else {
            download->cancel();
            EXPECT_FALSE(download->isRunning());
        }
        EXPECT_FALSE(QFileInfo::exists(file));
        // The event loop runs for a moment so that a late signal could still arrive. A cut-off
        // download reports nothing: whoever cancels must not wait for finished.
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
        // After the end, cancel() must not treat the finished file as a partial one. The check
        // after the block repeats this for the destructor.
        download.cancel();
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    EXPECT_TRUE(QFileInfo::exists(file));
}

// While the download or the installer runs, the label says so with the version it brings and a
// click does nothing, so no second installer starts; once the installer has ended, the label
// shows what it left.
TEST_F(UpdateTest, TheLabelFollowsTheUpdateUntilTheInstallerHasEnded) {
    writeLocalVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    // An installer that takes its time before it records its start.
    const QString slow = TestUtil::makeTempDir("slow") + "/installer";
    ASSERT_TRUE(TestUtil::writeFile(slow, "#!/bin/sh\nsleep 2\necho $# > '" +
                                              installerRecord.toUtf8() + "'\n"));
    ASSERT_TRUE(service->setInstaller(slow) &&
                service->setFault(DevService::Slow, 1500, "download"));
    NotifierUpdate update;
    ASSERT_EQ(check(update), VersionLabelState::UpdateNeeded);
    QSignalSpy changed(&update, &NotifierUpdate::labelChanged);
    QSignalSpy finished(&update, &NotifierUpdate::updateFinished);
    boxes.setNextAnswer(IMessageBox::Ok);
    update.StartUpdate();
    EXPECT_EQ(update.labelText(), "# 업데이트를 받고 있습니다. - Ver 1.0.0.2");
    EXPECT_FALSE(update.isClickable());
    // The first of two extra clicks, made during the download; the other comes while the installer
    // runs.
    update.StartUpdate();
    ASSERT_TRUE(finished.wait(20000));
    // updateFinished tells that the installer has started, not that it has ended, so the state is
    // Installing at this point.
    EXPECT_EQ(update.state(), VersionLabelState::Installing);
    EXPECT_EQ(update.labelText(), "# 업데이트를 설치하고 있습니다. - Ver 1.0.0.2");
    EXPECT_FALSE(update.isClickable());
    update.StartUpdate();
    // The window opened again meanwhile asks nothing new of a running installer.
    update.StartCheck();
    // The spy is made after the StartCheck() above, so what it waits for is the check that follows
    // the installer's end.
    QSignalSpy checked(&update, &NotifierUpdate::checkFinished);
    ASSERT_TRUE(checked.wait(20000));
    // The record is complete when that check finishes, which shows that it waited for the
    // installer. The 2 is the number of arguments passed.
    EXPECT_EQ(recorded(installerRecord), QStringList{"2"});
    // The stand-in installed nothing: the update is still needed, and offered again.
    EXPECT_EQ(update.state(), VersionLabelState::UpdateNeeded);
    EXPECT_TRUE(update.isClickable());
    EXPECT_EQ(requests("download").size(), 1);
    // One request from the first check and one after the installer ended; the check asked for in
    // between sent none.
    EXPECT_EQ(requests("version").size(), 2);
    EXPECT_EQ(boxes.texts, QStringList{"지금 업데이트를 진행하시겠습니까?"});
    EXPECT_GE(changed.size(), 2);
}
