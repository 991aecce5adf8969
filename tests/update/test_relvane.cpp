// Relvane against the development service's update host: its run without the window, then the
// program itself copied into a maker's folder with stand-in programs that record their start.
#include "UpdateTest.h"

#include "common/TestUtil.h"
#include "platform/BuildSettings.h"
#include "platform/Paths.h"
#include "settings/IniFile.h"
#include "update/InstallerFile.h"
#include "update/ReleaseGoodWatch.h"
#include "update/ReleaseTrial.h"
#include "updater/TRelvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

namespace {
class RelvaneTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        maker = TestUtil::makeTempDir(QStringLiteral("Velbrook"));
        programRecord = maker + QStringLiteral("/program.record");
        for (const char* name : {"BrivantaOrder", "Dorvik2"})
            writeRecorder(maker + '/' + name + '/' + name, programRecord);
        // Version, trial, accepted serial and log files lie here, outside the temporary maker's
        // folder, and would otherwise carry over from one test to the next.
        QDir(Paths::AppDataDir() + QStringLiteral("/Velbrook")).removeRecursively();
    }

    static QString versionFile(const QString& program = QStringLiteral("BrivantaOrder")) {
        return Paths::AppDataDir() + "/Velbrook/" + program + "/version.ini";
    }
    // A failed assertion in here ends only this helper; the calling test goes on with the failure
    // noted.
    static void writeVersion(const QByteArray& content) {
        ASSERT_TRUE(TestUtil::writeFile(versionFile(), content));
    }

    // One run as the program does it: the check, then the program and maybe the download;
    // whether it was an update.
    bool run(TRelvane& relvane) {
        relvane.FormCreate();
        relvane.SettleTrial();
        QSignalSpy finished(&relvane, &TRelvane::finished);
        relvane.UpdateCheck();
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(60000));
        }
        return relvane.updating();
    }
    bool run(const QStringList& arguments) {
        TRelvane relvane(RelvaneCommand::FromArguments(arguments), maker);
        return run(relvane);
    }

    QString maker;
    QString programRecord;
};

// The two names a command needs to be complete. A third argument, where a test adds one, is handed
// on to the started program or installer.
const QStringList kNotifier = {QStringLiteral("BrivantaOrder"), QStringLiteral("BrivantaOrder")};
} // namespace

TEST_F(RelvaneTest, StartsTheProgramWithoutAnUpdate) {
    struct Case {
        const char* what;
        QByteArray version; // the version file, null for none written
        QByteArray answer;  // an answer of our own, null for the service's
        bool hostDown;
        QStringList arguments;
        QStringList program;
    } cases[] = {
        {"equal version", "[BrivantaOrder]\nVersion=1.0.0.2\n", {}, false, kNotifier, {"0"}},
        {"passed argument",
         "[BrivantaOrder]\nVersion=1.0.0.2\n",
         {},
         false,
         kNotifier + QStringList{"a b"},
         {"1", "[a b]"}},
        {"first section, any name",
         "[Other]\nVersion=1.0.0.2\n[BrivantaOrder]\nVersion=1\n",
         {},
         false,
         kNotifier,
         {"0"}},
        {"host down", "[BrivantaOrder]\nVersion=1.0.0.1\n", {}, true, kNotifier, {"0"}},
        {"answer without Version",
         "[BrivantaOrder]\nVersion=1.0.0.1\n",
         "Download=https://x/\r\nHash=0\r\n",
         false,
         kNotifier,
         {"0"}},
        {"empty version file", "", {}, false, kNotifier, {"0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the record of the previous case would pass for a start in this one.
        QFile::remove(programRecord);
        writeVersion(c.version);
        ASSERT_TRUE(service->clearFaults() && service->clearRecords());
        // Null leaves the service's own answer in place; an empty but not null text would be
        // served as an answer.
        if (!c.answer.isNull()) {
            ASSERT_TRUE(service->answerWith(c.answer, "version"));
        }
        if (c.hostDown)
            qputenv("BRIVANTA_UPDATE_HOST", deadHost().toUtf8());
        EXPECT_FALSE(run(c.arguments));
        EXPECT_EQ(recorded(programRecord), c.program);
        // Puts the real host back after the case that pointed it at a dead address.
        service->exportEnvironment();
    }
    // The empty file left nothing to compare with, so nothing was asked.
    EXPECT_TRUE(requests("version").isEmpty());
    // The installer's record is not removed between cases, so this one look covers all of them.
    // The wait is short because nothing should arrive.
    EXPECT_TRUE(recorded(installerRecord, 200).isEmpty());
}

TEST_F(RelvaneTest, NewerVersionDownloadsChecksAndStartsTheInstaller) {
    writeVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    // Another user's file at the old fixed name blocks nothing and stays as it is.
    const QString fixed = QDir::tempPath() + "/BrivantaOrderSetup";
    ASSERT_TRUE(TestUtil::writeFile(fixed, "theirs"));
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(fixed).constData(), 65534, 65534), 0);
    }
    EXPECT_TRUE(run(kNotifier));
    EXPECT_EQ(TestUtil::readFile(fixed), "theirs");
    QFile::remove(fixed);
    // Without a third argument the installer gets an empty one.
    EXPECT_EQ(recorded(installerRecord), QStringList({"2", "[--silent]", "[]"}));

    QFile::remove(installerRecord);
    ASSERT_TRUE(service->setExecOption("BrivantaOrder", "--silent --to \"x y\""));
    EXPECT_TRUE(run(kNotifier + QStringList{"next"}));
    EXPECT_EQ(recorded(installerRecord),
              QStringList({"4", "[--silent]", "[--to]", "[x y]", "[next]"}));
    // The program runs while the installer comes; the installer ends it itself.
    EXPECT_EQ(recorded(programRecord), QStringList({"1", "[next]"}));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(RelvaneTest, MissingVersionFileIsCreatedEmptyAndInstallsWhatIsPublished) {
    EXPECT_TRUE(run(kNotifier));
    // A missing file counts as no version installed, so whatever is published is newer. That
    // differs from a file that exists but is empty, for which no request is made at all.
    EXPECT_EQ(TestUtil::readFile(versionFile()), "[BrivantaOrder]\nVersion=\n");
    EXPECT_EQ(recorded(installerRecord).size(), 3);

    // Another spelling of the file's name is the same file.
    QDir(Paths::AppDataDir() + "/Velbrook").removeRecursively();
    // The version in this file equals the published one, so the run ends without an update only if
    // the file was really found and read.
    ASSERT_TRUE(TestUtil::writeFile(Paths::AppDataDir() + "/Velbrook/BrivantaOrder/Version.ini",
                                    "[BrivantaOrder]\nVersion=1.0.0.2\n"));
    EXPECT_FALSE(run(kNotifier));
    // No second file in the usual spelling was created beside it.
    EXPECT_FALSE(QFile::exists(versionFile()));
}

TEST_F(RelvaneTest, Dorvik2AsksForDorvikAndKeepsItsOwnPlaces) {
    TRelvane relvane(RelvaneCommand::FromArguments({"Dorvik2", "Dorvik2"}), maker);
    EXPECT_FALSE(run(relvane));
    EXPECT_EQ(requests("version").value(0)["query"].toString(), "name=Dorvik");
    EXPECT_EQ(TestUtil::readFile(versionFile("Dorvik2")), "[Dorvik2]\nVersion=\n");
    EXPECT_EQ(relvane.places().installerName, "Dorvik2Setup");
    EXPECT_EQ(relvane.places().programToStart, maker + "/Dorvik2/Dorvik2");
    EXPECT_EQ(recorded(programRecord), QStringList{"0"});
}

// Against an update host that holds a trusted certificate but not the signing key: only a
// release signed as published is installed, and in every refused case the notifier starts and
// the error log says why.
TEST_F(RelvaneTest, OnlyTheSignedManifestIsActedOn) {
    struct Case {
        const char* what;
        QList<QPair<QString, QString>> published; // release fields the service signs
        QString changedKey, changedValue;         // a line changed on its way
        QByteArray acceptedBefore;                // release.ini before the run
        bool installs;
        QString logLine; // in the error log; empty: nothing there
    };
    const QString signature = "UpdateCheck refused : the manifest's signature is missing";
    const Case cases[] = {
        {"good manifest", {}, {}, {}, {}, true, {}},
        {"changed ExecOption", {}, "ExecOption", "--uninstall --purge", {}, false, signature},
        {"changed Version", {}, "Version", "1.0.0.9", {}, false, signature},
        {"changed size", {}, "FileSize", "12", {}, false, signature},
        {"changed digest", {}, "Sha512", QString(128, 'a'), {}, false, signature},
        {"changed serial", {}, "Serial", "99", {}, false, signature},
        {"changed expiry", {}, "Expires", "2099-01-01T00:00:00Z", {}, false, signature},
        {"signature removed", {}, "Signature", QString(), {}, false, signature},
        {"lower serial",
         {{"Serial", "4"}},
         {},
         {},
         "[Release]\nSerial=5\n",
         false,
         "UpdateCheck refused : the manifest's serial 4 is lower than 5 accepted before"},
        {"equal serial", {{"Serial", "5"}}, {}, {}, "[Release]\nSerial=5\n", true, {}},
        {"older version",
         {{"Version", "1.0.0.0"}},
         {},
         {},
         {},
         false,
         "UpdateCheck refused : version 1.0.0.0 is not newer than the installed 1.0.0.1"},
        {"deliberate rollback release",
         {{"Version", "1.0.0.0"}, {"Rollback", "1"}, {"Replaces", "1.0.0.1"}},
         {},
         {},
         {},
         true,
         {}},
        {"rollback replayed where its versions never were",
         {{"Version", "1.0.0.0"}, {"Rollback", "1"}, {"Replaces", "1.0.0.5 1.0.0.6"}},
         {},
         {},
         {},
         false,
         "UpdateCheck refused : the rollback to 1.0.0.0 replaces 1.0.0.5 1.0.0.6, never the "
         "installed 1.0.0.1"},
        {"rollback naming nothing it replaces",
         {{"Version", "1.0.0.0"}, {"Rollback", "1"}},
         {},
         {},
         {},
         false,
         "UpdateCheck refused : the manifest is malformed: Replaces"},
        {"another product",
         {{"Product", "Dorvik"}},
         {},
         {},
         {},
         false,
         "UpdateCheck refused : the manifest is for Dorvik, not BrivantaOrder"},
        {"expired",
         {{"Expires", "-60"}},
         {},
         {},
         {},
         false,
         "UpdateCheck refused : the manifest expired at "},
        {"outside the rollout", {{"Rollout", "0"}}, {}, {}, {}, false, {}},
    };
    const QString data = Paths::AppDataDir() + "/Velbrook/BrivantaOrder";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
        QFile::remove(data + "/release.ini");
        QDir(data + "/log").removeRecursively();
        if (!c.acceptedBefore.isNull()) {
            ASSERT_TRUE(TestUtil::writeFile(data + "/release.ini", c.acceptedBefore));
        }
        QFile::remove(programRecord);
        QFile::remove(installerRecord);
        ASSERT_TRUE(service->clearFaults());
        for (const auto& [field, value] : c.published)
            ASSERT_TRUE(release(field, value));
        if (!c.changedKey.isEmpty()) {
            ASSERT_TRUE(service->answerWith(answerWith(answerLines(), c.changedKey, c.changedValue),
                                            "version"));
        }
        EXPECT_EQ(run(kNotifier), c.installs);
        EXPECT_EQ(recorded(installerRecord, c.installs ? 10000 : 200).size(), c.installs ? 3 : 0);
        EXPECT_EQ(recorded(programRecord), QStringList{"0"});
        const QString log = TestUtil::errorLog(data + "/log");
        if (c.logLine.isEmpty())
            EXPECT_TRUE(log.isEmpty()) << log.toStdString();
        else
            EXPECT_TRUE(log.contains(c.logLine)) << log.toStdString();
        EXPECT_TRUE(boxes.texts.isEmpty());
        // Put back what the case published.
        ASSERT_TRUE(service->setVersion("BrivantaOrder", "1.0.0.2") &&
                    release("Product", "BrivantaOrder") && release("Serial", "1") &&
                    release("Rollout", "100") && release("Expires", "+604800") &&
                    release("Rollback", "0") && release("Replaces", ""));
    }
}

// Expiry is judged on the update host's clock (its Date header): a PC whose clock is far off
// neither takes an expired release nor refuses a current one.
TEST_F(RelvaneTest, ExpiryFollowsTheUpdateHostsClock) {
    FakeClock clock;
    const struct {
        const char* what;
        qint64 pcOffsetSecs;
        const char* expires; // relative to the host's time
        bool installs;
    } cases[] = {
        {"current release, PC clock a month ahead", 30 * 86400, "+3600", true},
        {"expired release, PC clock a month behind", -30 * 86400, "-60", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
        QFile::remove(Paths::AppDataDir() + "/Velbrook/BrivantaOrder/release.ini");
        clock.current = QDateTime::currentDateTime().addSecs(c.pcOffsetSecs);
        ASSERT_TRUE(release("Expires", c.expires));
        EXPECT_EQ(run(kNotifier), c.installs);
    }
}

// The tests' build is a development build: without a key it says so at start, installs
// nothing and starts the notifier.
TEST_F(RelvaneTest, ADevelopmentBuildWithoutAKeySaysSoAndInstallsNothing) {
    // The messages below belong to development builds, so the test stops here in any other.
    ASSERT_TRUE(BuildSettings::developmentBuild());
    writeVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    // SetUp exports the key again, so the next test has it back.
    qunsetenv("BRIVANTA_UPDATE_PUBKEY");
    EXPECT_FALSE(run(kNotifier));
    EXPECT_EQ(recorded(programRecord), QStringList{"0"});
    const QString log = TestUtil::errorLog(Paths::AppDataDir() + "/Velbrook/BrivantaOrder/log");
    EXPECT_TRUE(log.contains("development build without an update signing key: no update is "
                             "installed"))
        << log.toStdString();
    // A second entry: the first is written at start, this one when the published version is turned
    // down.
    EXPECT_TRUE(log.contains("UpdateCheck refused : no update signing key"));
    EXPECT_TRUE(recorded(installerRecord, 200).isEmpty());
}

TEST_F(RelvaneTest, FailedDownloadOrCheckStartsTheProgramWithoutABox) {
    writeVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    const QStringList lines = answerLines();
    const QString hash = VersionAnswer::FromText(lines.join('\n')).Value("Hash");
    struct Case {
        const char* what;
        QByteArray answer;
        int fault; // a DevService::Fault on the download, or -1
        int arg;
    } cases[] = {
        {"digest", answerWith(lines, "Hash", hash.toUpper()), -1, 0},
        {"download fails", answerWith(lines, "Hash", hash), DevService::HangUp, 0},
        {"download longer than its size", answerWith(lines, "Hash", hash), DevService::Padded,
         1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(programRecord);
        ASSERT_TRUE(service->clearFaults() && service->answerWith(c.answer, "version"));
        if (c.fault >= 0) {
            ASSERT_TRUE(service->setFault(DevService::Fault(c.fault), c.arg, "download"));
        }
        EXPECT_TRUE(run(kNotifier));
        // Nothing that failed is left for anyone to start.
        EXPECT_TRUE(InstallerFile::Folders("BrivantaOrder").isEmpty());
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_EQ(recorded(programRecord), QStringList{"0"});
    }
    EXPECT_EQ(TestUtil::errorLog(Paths::AppDataDir() + "/Velbrook/BrivantaOrder/log")
                  .count("FileDownLoad err : "),
              3);
    EXPECT_TRUE(recorded(installerRecord, 200).isEmpty());
}

// An update host that drips its answer, or whose download crawls, never keeps the notifier
// waiting past the check's deadline; what missed its deadline is written once to the error log.
TEST_F(RelvaneTest, ASlowUpdateHostNeverKeepsTheNotifierWaiting) {
    // An installer of 40 KiB: its download gets 30.6 s, and at 1 KiB/s it takes 40 s.
    const QString big = TestUtil::makeTempDir("big") + "/installer";
    writeRecorder(big, installerRecord);
    ASSERT_TRUE(TestUtil::writeFile(big, TestUtil::readFile(big) + "# " +
                                             QByteArray(40 * 1024, 'x') + "\n"));
    const QString data = Paths::AppDataDir() + "/Velbrook/BrivantaOrder";
    struct Case {
        const char* what;
        DevService::Fault fault;
        int arg;
        const char* on;
        bool updating;
        QString logLine;
    } cases[] = {
        {"answer dripped a byte every 5 s", DevService::Drip, 5000, "version", false,
         "UpdateCheck err : no whole answer within 10 s"},
        {"download at 1 KiB/s", DevService::Rate, 1024, "download", true,
         "FileDownLoad err : the download was not over within 30 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
        QDir(data + "/log").removeRecursively();
        QFile::remove(programRecord);
        ASSERT_TRUE(service->clearFaults() && service->setInstaller(big) &&
                    service->setFault(c.fault, c.arg, c.on));
        TRelvane relvane(RelvaneCommand::FromArguments(kNotifier), maker);
        relvane.FormCreate();
        relvane.SettleTrial();
        QSignalSpy finished(&relvane, &TRelvane::finished);
        relvane.UpdateCheck();
        // Sign-on to a started notifier.
        EXPECT_TRUE(TestUtil::waitFor([&] { return QFile::exists(programRecord); }, 12000));
        EXPECT_TRUE(finished.count() > 0 || finished.wait(60000));
        EXPECT_EQ(relvane.updating(), c.updating);
        const QString log = TestUtil::errorLog(data + "/log");
        EXPECT_EQ(log.count(c.logLine), 1) << log.toStdString();
        EXPECT_EQ(log.count(" >> "), 1) << log.toStdString();
        EXPECT_TRUE(InstallerFile::Folders("BrivantaOrder").isEmpty());
    }
    EXPECT_TRUE(recorded(installerRecord, 200).isEmpty());
}

namespace {
// An installed set and the kept set before it, as the installer leaves them: Relvane, the
// notifier (a recorder), its sound module and a sound beside it, and Ostrelux in the data
// folder, each holding the version it is of.
struct InstalledSets {
    QString maker, data, kept;
    QStringList files() const {
        return {maker + "/Relvane", maker + "/BrivantaOrder/brivanta-sound.so",
                maker + "/BrivantaOrder/delivery.wav", data + "/Ostrelux"};
    }
    void lay(const QString& version, const QString& keptVersion) const {
        for (const QString& f : files()) {
            ASSERT_TRUE(TestUtil::writeFile(f, version.toUtf8()));
            const QString relative =
                f.startsWith(data) ? "/data" + f.mid(data.size()) : f.mid(maker.size());
            ASSERT_TRUE(TestUtil::writeFile(kept + relative, keptVersion.toUtf8()));
        }
        ASSERT_TRUE(TestUtil::writeFile(kept + "/set.ini",
                                        "[Set]\nVersion=" + keptVersion.toUtf8() + "\n"));
    }
    // The version every file of the set holds, or what each holds.
    QString version() const {
        QSet<QByteArray> seen;
        QStringList each;
        for (const QString& f : files()) {
            seen.insert(TestUtil::readFile(f));
            each << f + "=" + QString::fromUtf8(TestUtil::readFile(f));
        }
        return seen.size() == 1 ? QString::fromUtf8(*seen.begin()) : each.join(' ');
    }
};
} // namespace

// A new version that ends twice without a clean end before it works, or that is not good
// after 30 minutes of running over its starts, is replaced by the whole kept set: the next
// start runs the previous version, with one error-log line and one report naming both
// versions, and that release is not taken again.
TEST_F(RelvaneTest, ANewVersionThatFailsItsTrialIsReplacedByTheWholeKeptSet) {
    const QString data = Paths::AppDataDir() + "/Velbrook/BrivantaOrder";
    const QString program = maker + "/BrivantaOrder/BrivantaOrder";
    const InstalledSets sets{maker, data, maker + "/BrivantaOrder.previous"};
    const QString previousRecord = maker + "/previous.record";
    struct Case {
        const char* what;
        // One start of the new version before the run that settles it: whether it ended
        // cleanly and how long it ran.
        QList<QPair<bool, int>> starts;
        QString why;
    } cases[] = {
        {"two abnormal ends",
         {{false, 60}, {false, 60}},
         "ended abnormally twice before it "
         "was marked good (the start at "},
        {"30 minutes over 3 starts",
         {{true, 600}, {true, 600}, {true, 600}},
         "was not good within 30 minutes of running over 3 starts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(data).removeRecursively();
        ASSERT_TRUE(service->clearRecords());
        sets.lay("1.0.0.2", "1.0.0.1");
        writeRecorder(program, programRecord);
        writeRecorder(sets.kept + "/BrivantaOrder/BrivantaOrder", previousRecord);
        writeVersion("[BrivantaOrder]\nVersion=1.0.0.2\n");
        ASSERT_TRUE(TestUtil::writeFile(data + "/trial.ini",
                                        "[Trial]\nVersion=1.0.0.2\nPrevious=1.0.0.1\n"));
        for (const auto& [clean, secs] : c.starts) {
            QFile::remove(programRecord);
            EXPECT_FALSE(run(kNotifier));
            EXPECT_EQ(recorded(programRecord), QStringList{"0"});
            // What the notifier itself records of its run.
            ReleaseTrial trial(data, program);
            trial.ProgramStarted();
            trial.AddRunTime(secs);
            if (clean)
                trial.CleanEnd();
        }
        EXPECT_TRUE(TestUtil::errorLog(data + "/log").isEmpty());
        QFile::remove(previousRecord);
        EXPECT_FALSE(run(kNotifier));
        EXPECT_EQ(recorded(previousRecord), QStringList{"0"});
        EXPECT_EQ(sets.version(), "1.0.0.1");
        EXPECT_FALSE(QFileInfo::exists(sets.kept));
        EXPECT_FALSE(QFileInfo::exists(data + "/trial.ini"));
        EXPECT_EQ(TestUtil::readFile(versionFile()), "[BrivantaOrder]\nVersion=1.0.0.1\n");
        const QString log = TestUtil::errorLog(data + "/log");
        EXPECT_EQ(log.count(" >> Rollback"), 1) << log.toStdString();
        EXPECT_TRUE(log.contains("Rollback : BrivantaOrder 1.0.0.2 " + c.why)) << log.toStdString();
        EXPECT_TRUE(log.contains("; 1.0.0.1 restored")) << log.toStdString();
        const QJsonArray reports = service->reports();
        ASSERT_EQ(reports.size(), 1);
        const QString report = reports[0]["fields"].toArray()[4].toArray()[1].toString();
        EXPECT_TRUE(report.contains("BrivantaOrder 1.0.0.2") && report.contains("1.0.0.1 restored"))
            << report.toStdString();
    }

    // The release it came back from is not installed again, and the notifier starts.
    QFile::remove(previousRecord);
    EXPECT_FALSE(run(kNotifier));
    EXPECT_EQ(recorded(previousRecord), QStringList{"0"});
    EXPECT_TRUE(
        TestUtil::errorLog(data + "/log")
            .contains(
                "UpdateCheck refused : version 1.0.0.2 was rolled back on this installation"));
    EXPECT_TRUE(recorded(installerRecord, 200).isEmpty());
}

// Starts from the menu pass Relvane by, and count all the same: a start of its own that never
// ended is an abnormal end, and once the trial has failed the notifier hands over to Relvane.
TEST_F(RelvaneTest, MenuStartsCountTowardsTheTrial) {
    const QString data = Paths::AppDataDir() + "/Velbrook/BrivantaOrder";
    const QString program = maker + "/BrivantaOrder/BrivantaOrder";
    writeVersion("[BrivantaOrder]\nVersion=1.0.0.2\n");
    ASSERT_TRUE(
        TestUtil::writeFile(data + "/trial.ini", "[Trial]\nVersion=1.0.0.2\nPrevious=1.0.0.1\n"));
    EXPECT_FALSE(run(kNotifier));
    ReleaseTrial trial(data, program);
    // Relvane's start, then two from the menu, none of them ending.
    EXPECT_FALSE(trial.ProgramStarted());
    EXPECT_FALSE(trial.ProgramStarted());
    EXPECT_TRUE(trial.ProgramStarted());
    ReleaseGoodWatch watch(data, program, {});
    QSignalSpy runOut(&watch, &ReleaseGoodWatch::runOut);
    EXPECT_TRUE(runOut.wait(2000));
    EXPECT_EQ(IniFile(data + "/trial.ini").ReadInteger("Trial", "Starts", 0), 4);
}

// A new version is good once it has done its job, and only then: for a shop with a stored
// sign-in, its order socket open 2 minutes on end or one order printed; for a shop without, the
// sign-in window shown and a sign-in exchange answered. The window alone, shown at every start,
// proves nothing.
TEST_F(RelvaneTest, ANewVersionIsGoodOnlyOnceItHasDoneItsJob) {
    FakeClock clock(100);
    const QString data = Paths::AppDataDir() + "/Velbrook/BrivantaOrder";
    const QString program = maker + "/BrivantaOrder/BrivantaOrder";
    enum Step { Open, Close, Minutes, Printed, Shown, Answered };
    struct Case {
        const char* what;
        bool stored;
        QList<QPair<Step, int>> steps;
        bool good;
    } cases[] = {
        {"socket open 2 minutes", true, {{Open, 0}, {Minutes, 2}}, true},
        {"socket open 1 minute, twice",
         true,
         {{Open, 0}, {Minutes, 1}, {Close, 0}, {Open, 0}, {Minutes, 1}},
         false},
        {"socket never open, window shown", true, {{Shown, 0}, {Answered, 0}, {Minutes, 5}}, false},
        {"one order printed", true, {{Printed, 0}}, true},
        {"no sign-in: window shown and answered", false, {{Shown, 0}, {Answered, 0}}, true},
        {"no sign-in: window shown only", false, {{Shown, 0}, {Minutes, 5}}, false},
        {"no sign-in: an answer without the window", false, {{Answered, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(TestUtil::writeFile(data + "/trial.ini",
                                        "[Trial]\nVersion=1.0.0.2\nPrevious=1.0.0.1\n"));
        bool open = false, shown = false;
        ReleaseGoodWatch watch(
            data, program, {[&] { return c.stored; }, [&] { return open; }, [&] { return shown; }});
        ASSERT_TRUE(watch.isWatching());
        QSignalSpy good(&watch, &ReleaseGoodWatch::markedGood);
        for (const auto& [step, n] : c.steps) {
            switch (step) {
            case Open:
                open = true;
                break;
            case Close:
                open = false;
                break;
            case Minutes:
                // In steps the watch sees one by one.
                for (int i = 0; i < n * 60 / 4; ++i) {
                    clock.current = clock.current.addSecs(4);
                    QTest::qWait(15);
                }
                break;
            case Printed:
                WorkDone::Note(WorkDone::Kind::OrderPrinted);
                break;
            case Shown:
                shown = true;
                break;
            case Answered:
                WorkDone::Note(WorkDone::Kind::SignInAnswered);
                break;
            }
            QTest::qWait(30);
        }
        clock.current = clock.current.addSecs(4);
        QTest::qWait(50);
        if (c.good && good.isEmpty())
            good.wait(5000);
        EXPECT_EQ(good.size(), c.good ? 1 : 0);
        EXPECT_EQ(ReleaseTrial(data, program).IsOnTrial(), !c.good);
    }
    // Without a trial there is nothing to watch.
    QFile::remove(data + "/trial.ini");
    EXPECT_FALSE(ReleaseGoodWatch(data, program, {}).isWatching());
}

// A good version's kept set goes once it has been good for 24 hours on the update host's
// clock, from the first answer after it was marked good; the PC's clock plays no part.
TEST_F(RelvaneTest, AGoodVersionsKeptSetGoesAfterADayOnTheHostsClock) {
    FakeClock clock;
    const QString data = Paths::AppDataDir() + "/Velbrook/BrivantaOrder";
    const QString program = maker + "/BrivantaOrder/BrivantaOrder";
    const InstalledSets sets{maker, data, maker + "/BrivantaOrder.previous"};
    sets.lay("1.0.0.2", "1.0.0.1");
    writeVersion("[BrivantaOrder]\nVersion=1.0.0.2\n");
    ASSERT_TRUE(
        TestUtil::writeFile(data + "/trial.ini", "[Trial]\nVersion=1.0.0.2\nPrevious=1.0.0.1\n"));
    ReleaseTrial trial(data, program);
    ASSERT_TRUE(trial.MarkGood());
    // The PC's clock a year on changes nothing.
    clock.current = clock.current.addDays(365);
    EXPECT_FALSE(run(kNotifier));
    EXPECT_TRUE(QFileInfo::exists(sets.kept));
    const QDateTime seen = QDateTime::fromString(
        IniFile(data + "/trial.ini").ReadString("Trial", "GoodSeen", QString()), Qt::ISODate);
    ASSERT_TRUE(seen.isValid());
    EXPECT_LT(qAbs(seen.secsTo(QDateTime::currentDateTimeUtc())), 120);
    for (const int hours : {1, 23, 24}) {
        SCOPED_TRACE(hours);
        trial.HostTimeSeen(seen.addSecs(hours * 3600 + 60));
        EXPECT_EQ(QFileInfo::exists(sets.kept), hours < 24);
        EXPECT_EQ(QFileInfo::exists(data + "/trial.ini"), hours < 24);
    }
    EXPECT_EQ(sets.version(), "1.0.0.2");
    const QString log = TestUtil::errorLog(data + "/log");
    EXPECT_TRUE(log.contains("Trial : 1.0.0.2 marked good"));
    EXPECT_TRUE(log.contains("Trial : 1.0.0.2 good for 24 hours, kept 1.0.0.1 removed"));
}

// The names become parts of paths below the maker's and the data folder. An empty name, ".." or
// one with slashes would lead to another place, so such a command counts as incomplete.
TEST(RelvaneCommandTest, IncompleteOrUnsafeNamesEndAtOnce) {
    const QList<QStringList> refused = {{},
                                        {"BrivantaOrder"},
                                        {"", "BrivantaOrder"},
                                        {"BrivantaOrder", ""},
                                        {"..", "BrivantaOrder"},
                                        {"BrivantaOrder", "../../bin/sh"}};
    for (const QStringList& args : refused)
        EXPECT_FALSE(RelvaneCommand::FromArguments(args).isComplete())
            << args.join(' ').toStdString();
    EXPECT_TRUE(RelvaneCommand::FromArguments({"BrivantaOrder", "BrivantaOrder"}).isComplete());
}

// The program itself, copied into a maker's folder beside its stand-in notifier.
TEST_F(RelvaneTest, ProgramShowsNoWindowWithoutAnUpdateAndEndsAfterStartingTheInstaller) {
    const QString relvane = maker + "/Relvane";
    ASSERT_TRUE(QFile::copy(TestUtil::binary("src/updater/Relvane"), relvane));
    const auto runProgram = [&](const QStringList& args) {
        QFile::remove(maker + "/debug.txt");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRIVANTA_DEBUG", "file");
        p.setProcessEnvironment(env);
        p.start(relvane, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        return QString::fromUtf8(TestUtil::readFile(maker + "/debug.txt"));
    };

    writeVersion("[BrivantaOrder]\nVersion=1.0.0.2\n");
    QString trace = runProgram(kNotifier + QStringList{"x"});
    EXPECT_EQ(recorded(programRecord), QStringList({"1", "[x]"}));
    EXPECT_FALSE(trace.contains("FormShow")) << trace.toStdString();

    QFile::remove(programRecord);
    writeVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    trace = runProgram(kNotifier);
    EXPECT_EQ(recorded(installerRecord), QStringList({"2", "[--silent]", "[]"}));
    EXPECT_TRUE(trace.contains("FormShow")) << trace.toStdString();
    EXPECT_EQ(recorded(programRecord), QStringList{"0"});

    // Without the program's names it ends at once and does nothing.
    QDir(Paths::AppDataDir() + "/Velbrook").removeRecursively();
    runProgram({"BrivantaOrder"});
    EXPECT_FALSE(QFile::exists(Paths::AppDataDir() + "/Velbrook"));

    // The same where there is no display at all (a session started without one), before
    // anything would need it.
    for (const QStringList& args : {QStringList(), QStringList{"BrivantaOrder"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(relvane, args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
    EXPECT_FALSE(QFile::exists(Paths::AppDataDir() + "/Velbrook"));
}
