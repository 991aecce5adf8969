// The installer end to end in a scratch home: a first install lays out the files and entries,
// Relvane started as the autostart entry says starts the notifier, and a newer build published
// on the development service replaces the running notifier with one copy of the new version.
#include "UpdateTest.h"

#include "common/TestUtil.h"
#include "platform/BuildSettings.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <climits>
#include <csignal>
#include <unistd.h>

namespace {
QString readLink(const QString& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
    return n > 0 ? QFile::decodeName(QByteArray(buf, n)) : QString();
}

// Processes running that file (also after it was replaced), with their exe links.
QMap<qint64, QString> running(const QString& file) {
    QMap<qint64, QString> out;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString exe = readLink("/proc/" + entry + "/exe");
        if (exe == file || exe == file + " (deleted)")
            out.insert(pid, exe);
    }
    return out;
}

class SetupTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        home = TestUtil::makeTempDir("home");
        dataHome = home + "/.local/share";
        configHome = home + "/.config";
        dest = dataHome + "/Velbrook";
        notifier = dest + "/BrivantaOrder/BrivantaOrder";
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", dataHome);
        env.insert("XDG_CONFIG_HOME", configHome);
    }
    void TearDown() override {
        for (qint64 pid : running(notifier).keys())
            ::kill(pid_t(pid), SIGTERM);
        TestUtil::waitFor([&] { return running(notifier).isEmpty(); }, 20000);
        UpdateTest::TearDown();
    }

    int runInstaller(const QString& installer, const QStringList& args = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(installer, args);
        if (!p.waitForFinished(120000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Runs the autostart entry's command line as the desktop session would.
    void runAutostart() {
        const QString entry =
            QString::fromUtf8(TestUtil::readFile(configHome + "/autostart/BrivantaOrder.desktop"));
        const QString exec = QRegularExpression("^Exec=(.*)$", QRegularExpression::MultilineOption)
                                 .match(entry)
                                 .captured(1);
        const QStringList command = QProcess::splitCommand(exec);
        ASSERT_EQ(command.size(), 3) << exec.toStdString();
        QProcess p;
        p.setProcessEnvironment(env);
        // What Relvane starts outlives it and keeps its output.
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(command.first(), command.mid(1));
        ASSERT_TRUE(p.waitForFinished(60000));
    }
    QString versionIni() const {
        return QString::fromUtf8(
            TestUtil::readFile(configHome + "/Velbrook/BrivantaOrder/version.ini"));
    }

    QString home, dataHome, configHome, dest, notifier;
    QProcessEnvironment env;
};
} // namespace

TEST_F(SetupTest, InstallStartAndUpdateInAScratchHome) {
    const QString version = BuildSettings::version();
    ASSERT_EQ(runInstaller(TestUtil::binary("BrivantaOrderSetup")), 0);

    // The files side by side, the sounds beside the notifier and found from the data folder.
    EXPECT_TRUE(QFileInfo(dest + "/Relvane").isExecutable());
    EXPECT_TRUE(QFileInfo(notifier).isExecutable());
    for (int choice = 1; choice <= 7; ++choice)
        for (int mode : {0, 2}) {
            const QString name = QFileInfo(SettingsStore::GetSoundFile(choice, mode)).fileName();
            EXPECT_TRUE(QFileInfo(dest + "/BrivantaOrder/" + name).isFile()) << name.toStdString();
            EXPECT_EQ(QFileInfo(configHome + "/Velbrook/BrivantaOrder/" + name).canonicalFilePath(),
                      QFileInfo(dest + "/BrivantaOrder/" + name).canonicalFilePath());
        }
    EXPECT_EQ(versionIni(), "[BrivantaOrder]\nVersion=" + version + "\n");
    const QString desktop =
        QString::fromUtf8(TestUtil::readFile(dataHome + "/applications/BrivantaOrder.desktop"));
    EXPECT_TRUE(desktop.contains("\nExec=\"" + notifier + "\"\n")) << desktop.toStdString();
    EXPECT_TRUE(desktop.contains("\nIcon=brivantaorder\n"));
    EXPECT_TRUE(QFileInfo(dataHome + "/icons/hicolor/scalable/apps/brivantaorder.svg").isFile());
    // The autostart entry follows the notifier's own rule.
    EXPECT_TRUE(
        QString::fromUtf8(TestUtil::readFile(configHome + "/autostart/BrivantaOrder.desktop"))
            .contains("\nExec=" + SettingsStore::AutoRunCommandFor(dest + "/BrivantaOrder") +
                      "\n"));
    EXPECT_TRUE(running(notifier).isEmpty());

    // With the published version equal, Relvane starts the notifier.
    ASSERT_TRUE(service->setVersion("BrivantaOrder", version));
    runAutostart();
    ASSERT_TRUE(TestUtil::waitFor([&] { return running(notifier).size() == 1; }, 30000));
    const qint64 first = running(notifier).firstKey();

    // A newer build published: Relvane installs it over the running notifier.
    const QString newer = TestUtil::makeTempDir("newer") + "/BrivantaOrderSetup";
    QProcess pack;
    pack.start("sh", {QStringLiteral(BO_SOURCE_DIR "/src/setup/pack.sh"),
                      QStringLiteral(BO_SOURCE_DIR "/src/setup/BrivantaOrderSetup.sh"),
                      TestUtil::binary("src/setup/payload"), "9.8.7.6", newer});
    ASSERT_TRUE(pack.waitForFinished(120000) && pack.exitCode() == 0);
    ASSERT_TRUE(service->setInstaller(newer) && service->setVersion("BrivantaOrder", "9.8.7.6"));
    runAutostart();
    ASSERT_TRUE(TestUtil::waitFor(
        [&] {
            const QMap<qint64, QString> now = running(notifier);
            return versionIni().contains("Version=9.8.7.6") && now.size() == 1 &&
                   !now.contains(first);
        },
        60000))
        << versionIni().toStdString() << running(notifier).size()
        << TestUtil::readFile(dest + "/BrivantaOrderSetup.log").toStdString();
    const QMap<qint64, QString> now = running(notifier);
    EXPECT_EQ(now.first(), notifier) << "the running copy is the new file";
    const QString log = QString::fromUtf8(TestUtil::readFile(dest + "/BrivantaOrderSetup.log"));
    EXPECT_EQ(log.count("ended BrivantaOrder"), 1) << log.toStdString();
    EXPECT_EQ(QDir(dest).entryList({".setup.*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
}
