// Relvane against the development service's update host: its run without the window, then the
// program itself copied into a maker's folder with stand-in programs that record their start.
#include "UpdateTest.h"

#include "common/TestUtil.h"
#include "platform/Paths.h"
#include "updater/TRelvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

namespace {
const QString kInstallError = QStringLiteral("설치 오류입니다.\r\r프로그램을 다시 실행하세요.");

class RelvaneTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        maker = TestUtil::makeTempDir(QStringLiteral("Velbrook"));
        programRecord = maker + QStringLiteral("/program.record");
        for (const char* name : {"BrivantaOrder", "Dorvik2"})
            writeRecorder(maker + '/' + name + '/' + name, programRecord);
        QDir(Paths::AppDataDir() + QStringLiteral("/Velbrook")).removeRecursively();
    }

    static QString versionFile(const QString& program = QStringLiteral("BrivantaOrder")) {
        return Paths::AppDataDir() + "/Velbrook/" + program + "/version.ini";
    }
    static void writeVersion(const QByteArray& content) {
        ASSERT_TRUE(TestUtil::writeFile(versionFile(), content));
    }

    // One run as the program does it: the check, then the program or the download.
    bool run(TRelvane& relvane) {
        relvane.FormCreate();
        if (!relvane.UpdateCheck()) {
            relvane.StartProgram();
            return false;
        }
        QSignalSpy finished(&relvane, &TRelvane::finished);
        relvane.FileDownLoad();
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(20000));
        }
        return true;
    }
    bool run(const QStringList& arguments) {
        TRelvane relvane(RelvaneCommand::FromArguments(arguments), maker);
        return run(relvane);
    }

    QString maker;
    QString programRecord;
};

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
        QFile::remove(programRecord);
        writeVersion(c.version);
        ASSERT_TRUE(service->clearFaults() && service->clearRecords());
        if (!c.answer.isNull()) {
            ASSERT_TRUE(service->answerWith(c.answer, "version"));
        }
        if (c.hostDown)
            qputenv("BRIVANTA_UPDATE_HOST", deadHost().toUtf8());
        EXPECT_FALSE(run(c.arguments));
        EXPECT_EQ(recorded(programRecord), c.program);
        service->exportEnvironment();
    }
    // The empty file left nothing to compare with, so nothing was asked.
    EXPECT_TRUE(requests("version").isEmpty());
    EXPECT_TRUE(recorded(installerRecord, 200).isEmpty());
}

TEST_F(RelvaneTest, NewerVersionDownloadsChecksAndStartsTheInstaller) {
    writeVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    EXPECT_TRUE(run(kNotifier));
    // Without a third argument the installer gets an empty one.
    EXPECT_EQ(recorded(installerRecord), QStringList({"2", "[--silent]", "[]"}));

    QFile::remove(installerRecord);
    ASSERT_TRUE(service->setExecOption("BrivantaOrder", "--silent --to \"x y\""));
    EXPECT_TRUE(run(kNotifier + QStringList{"next"}));
    EXPECT_EQ(recorded(installerRecord),
              QStringList({"4", "[--silent]", "[--to]", "[x y]", "[next]"}));
    EXPECT_TRUE(recorded(programRecord, 200).isEmpty());
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(RelvaneTest, MissingVersionFileIsCreatedEmptyAndInstallsWhatIsPublished) {
    EXPECT_TRUE(run(kNotifier));
    EXPECT_EQ(TestUtil::readFile(versionFile()), "[BrivantaOrder]\nVersion=\n");
    EXPECT_EQ(recorded(installerRecord).size(), 3);

    // Another spelling of the file's name is the same file.
    QDir(Paths::AppDataDir() + "/Velbrook").removeRecursively();
    ASSERT_TRUE(TestUtil::writeFile(Paths::AppDataDir() + "/Velbrook/BrivantaOrder/Version.ini",
                                    "[BrivantaOrder]\nVersion=1.0.0.2\n"));
    EXPECT_FALSE(run(kNotifier));
    EXPECT_FALSE(QFile::exists(versionFile()));
}

TEST_F(RelvaneTest, Dorvik2AsksForDorvikAndKeepsItsOwnPlaces) {
    TRelvane relvane(RelvaneCommand::FromArguments({"Dorvik2", "Dorvik2"}), maker);
    EXPECT_FALSE(run(relvane));
    EXPECT_EQ(requests("version").value(0)["query"].toString(), "name=Dorvik");
    EXPECT_EQ(TestUtil::readFile(versionFile("Dorvik2")), "[Dorvik2]\nVersion=\n");
    EXPECT_EQ(relvane.places().installerFile, QDir::tempPath() + "/Dorvik2Setup");
    EXPECT_EQ(relvane.places().programToStart, maker + "/Dorvik2/Dorvik2");
    EXPECT_EQ(recorded(programRecord), QStringList{"0"});
}

TEST_F(RelvaneTest, MismatchOrFailedDownload) {
    writeVersion("[BrivantaOrder]\nVersion=1.0.0.1\n");
    const QStringList lines = answerLines();
    const QString hash = VersionAnswer::FromText(lines.join('\n')).Value("Hash");
    struct Case {
        const char* what;
        QByteArray answer;
        bool downloadFails;
        bool programStarted;
    } cases[] = {
        {"digest", answerWith(lines, "Hash", hash.toUpper()), false, false},
        {"size", answerWith(lines, "FileSize", "0"), false, false},
        {"signature", answerWith(lines, "Signature", QString()), false, false},
        {"download fails", answerWith(lines, "Hash", hash), true, true},
        {"download longer than its size", answerWith(lines, "Hash", hash), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(programRecord);
        boxes.texts.clear();
        ASSERT_TRUE(service->clearFaults() && service->answerWith(c.answer, "version"));
        if (c.downloadFails && QByteArray(c.what).contains("longer"))
            ASSERT_TRUE(service->setFault(DevService::Padded, 1 << 20, "download"));
        else if (c.downloadFails) {
            ASSERT_TRUE(service->setFault(DevService::HangUp, 0, "download"));
        }
        EXPECT_TRUE(run(kNotifier));
        // Nothing that failed is left for anyone to start.
        EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + "/BrivantaOrderSetup"));
        EXPECT_EQ(boxes.texts, QStringList{kInstallError});
        EXPECT_EQ(recorded(programRecord, c.programStarted ? 10000 : 200).size(),
                  c.programStarted ? 1 : 0);
    }
    EXPECT_TRUE(recorded(installerRecord, 200).isEmpty());
}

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
    EXPECT_TRUE(recorded(programRecord, 200).isEmpty());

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
