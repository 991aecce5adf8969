// The installer end to end in a scratch home: a first install lays out the files and entries,
// Relvane started as the autostart entry says starts the notifier, and a newer build published
// on the development service replaces the running notifier with one copy of the new version;
// uninstalling ends the notifier and removes what installing made, keeping the shop's data
// unless purged, checked file by file.
#include "UpdateTest.h"

#include "common/TestUtil.h"
#include "platform/BuildSettings.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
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

// Every file, link and folder under a folder, relative to it; links marked with " ->".
QStringList tree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(root).relativeFilePath(info.filePath());
        out << (info.isSymLink() ? name + " ->" : info.isDir() ? name + "/" : name);
    }
    out.sort();
    return out;
}

class SetupTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        // A home named like the program: the entries must still name the installed files.
        home = TestUtil::makeTempDir("brivantaorder");
        dataHome = home + "/.local/share";
        configHome = home + "/.config";
        dest = dataHome + "/Velbrook";
        notifier = dest + "/BrivantaOrder/BrivantaOrder";
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", dataHome);
        env.insert("XDG_CONFIG_HOME", configHome);
        // Caches (fonts) outside the home the tests list.
        env.insert("XDG_CACHE_HOME", TestUtil::makeTempDir("cache"));
    }
    void TearDown() override {
        for (qint64 pid : running(notifier).keys())
            ::kill(pid_t(pid), SIGTERM);
        TestUtil::waitFor([&] { return running(notifier).isEmpty(); }, 20000);
        UpdateTest::TearDown();
    }

    int runInstaller(const QString& installer, const QStringList& args = {},
                     QString* said = nullptr) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(said ? QProcess::MergedChannels : QProcess::ForwardedChannels);
        p.start(installer, args);
        if (!p.waitForFinished(120000))
            return -1;
        if (said)
            *said = QString::fromUtf8(p.readAll());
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
    // Runs pack.sh with the build's payload: its options, then the version and the output.
    static int pack(const QStringList& args, QString* said = nullptr) {
        QStringList all = args;
        all.insert(all.size() - 2,
                   QStringLiteral(BO_SOURCE_DIR "/src/setup/BrivantaOrderSetup.sh"));
        all.insert(all.size() - 2, TestUtil::binary("src/setup/payload"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("sh", QStringList{QStringLiteral(BO_SOURCE_DIR "/src/setup/pack.sh")} + all);
        if (!p.waitForFinished(120000))
            return -1;
        if (said)
            *said = QString::fromUtf8(p.readAll());
        return p.exitCode();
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
    // Everything it wrote is the user's alone, whatever umask it was started with.
    for (const QString& path :
         {dest, dest + "/BrivantaOrder", configHome + "/Velbrook/BrivantaOrder",
          dest + "/BrivantaOrderSetup.log", notifier,
          configHome + "/Velbrook/BrivantaOrder/version.ini"})
        EXPECT_EQ(QFileInfo(path).permissions() &
                      (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                       QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions())
            << path.toStdString();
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
    ASSERT_EQ(pack({"--key", service->updateKey(), "9.8.7.6", newer}), 0);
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
    // The whole replaced set is kept while the new version is on trial. Shown the sign-in
    // window of a shop not signed in, with no sign-in exchange, it has not done its job yet.
    const QString kept = dest + "/BrivantaOrder.previous";
    for (const char* f :
         {"Relvane", "BrivantaOrder/BrivantaOrder", "BrivantaOrder/brivanta-sound.so"})
        EXPECT_TRUE(QFileInfo(kept + "/" + f).isExecutable() || QFileInfo(kept + "/" + f).isFile())
            << f;
    EXPECT_FALSE(QDir(kept + "/BrivantaOrder").entryList({"*.wav"}).isEmpty());
    EXPECT_EQ(TestUtil::readFile(kept + "/set.ini"), "[Set]\nVersion=" + version.toUtf8() + "\n");
    const QString trial = configHome + "/Velbrook/BrivantaOrder/trial.ini";
    EXPECT_TRUE(TestUtil::readFile(trial).startsWith(
        "[Trial]\nVersion=9.8.7.6\nPrevious=" + version.toUtf8() + "\n"))
        << TestUtil::readFile(trial).toStdString();
    QTest::qWait(2000);
    EXPECT_FALSE(TestUtil::readFile(trial).contains("\nGood="))
        << TestUtil::readFile(trial).toStdString();
    const QString log = QString::fromUtf8(TestUtil::readFile(dest + "/BrivantaOrderSetup.log"));
    EXPECT_EQ(log.count("ended BrivantaOrder"), 1) << log.toStdString();
    EXPECT_EQ(QDir(dest).entryList({".setup.*"}, QDir::AllEntries | QDir::Hidden).size(), 0);

    // A second update while 9.8.7.6 is on trial keeps the last good set, not the untried one.
    const QString third = TestUtil::makeTempDir("third") + "/BrivantaOrderSetup";
    ASSERT_EQ(pack({"--key", service->updateKey(), "9.8.7.7", third}), 0);
    ASSERT_TRUE(service->setInstaller(third) && service->setVersion("BrivantaOrder", "9.8.7.7") &&
                release("Serial", "2"));
    runAutostart();
    ASSERT_TRUE(TestUtil::waitFor(
        [&] { return versionIni().contains("Version=9.8.7.7") && running(notifier).size() == 1; },
        60000))
        << TestUtil::readFile(dest + "/BrivantaOrderSetup.log").toStdString();
    EXPECT_EQ(TestUtil::readFile(kept + "/set.ini"), "[Set]\nVersion=" + version.toUtf8() + "\n");
    EXPECT_TRUE(TestUtil::readFile(trial).startsWith(
        "[Trial]\nVersion=9.8.7.7\nPrevious=" + version.toUtf8() + "\n"))
        << TestUtil::readFile(trial).toStdString();

    // 9.8.7.7 ends abnormally twice: Relvane, watching its start, starts it again after the
    // first and brings the first version's set back after the second, with no sign-on between.
    for (int end = 1; end <= 2; ++end) {
        SCOPED_TRACE(end);
        // Once it has recorded its start.
        ASSERT_TRUE(TestUtil::waitFor(
            [&] {
                return TestUtil::readFile(trial).contains(QByteArray("\nStarts=") +
                                                          QByteArray::number(end) + "\n");
            },
            30000))
            << TestUtil::readFile(trial).toStdString();
        const QList<qint64> killed = running(notifier).keys();
        for (qint64 pid : killed)
            ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(TestUtil::waitFor(
            [&] {
                const QList<qint64> now = running(notifier).keys();
                return now.size() == 1 && !killed.contains(now.first());
            },
            30000));
    }
    ASSERT_TRUE(TestUtil::waitFor([&] { return !QFileInfo::exists(trial); }, 10000));
    EXPECT_EQ(versionIni(), "[BrivantaOrder]\nVersion=" + version + "\n");
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(trial));
    EXPECT_TRUE(QFileInfo(dest + "/Relvane").isExecutable());
    const QString errors = TestUtil::errorLog(configHome + "/Velbrook/BrivantaOrder/log");
    EXPECT_EQ(errors.count(" >> Rollback : BrivantaOrder 9.8.7.7 ended abnormally twice"), 1)
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("; " + version + " restored")) << errors.toStdString();
}

TEST_F(SetupTest, UninstallKeepsTheShopsDataAndPurgeRemovesIt) {
    const QString setup = TestUtil::binary("BrivantaOrderSetup");
    const QString data = configHome + "/Velbrook/BrivantaOrder";
    const QStringList sounds = [] {
        QStringList names;
        for (int choice = 1; choice <= 7; ++choice)
            for (int mode : {0, 2})
                names << QFileInfo(SettingsStore::GetSoundFile(choice, mode)).fileName();
        names.sort();
        return names;
    }();
    QStringList installed = {".config/",
                             ".config/Velbrook/",
                             ".config/Velbrook/BrivantaOrder/",
                             ".config/Velbrook/BrivantaOrder/version.ini",
                             ".config/autostart/",
                             ".config/autostart/BrivantaOrder.desktop",
                             ".local/",
                             ".local/share/",
                             ".local/share/Velbrook/",
                             ".local/share/Velbrook/BrivantaOrder/",
                             ".local/share/Velbrook/BrivantaOrder/BrivantaOrder",
                             ".local/share/Velbrook/BrivantaOrder/brivanta-sound.so",
                             ".local/share/Velbrook/BrivantaOrderSetup.log",
                             ".local/share/Velbrook/Relvane",
                             ".local/share/applications/",
                             ".local/share/applications/BrivantaOrder.desktop",
                             ".local/share/icons/",
                             ".local/share/icons/hicolor/",
                             ".local/share/icons/hicolor/scalable/",
                             ".local/share/icons/hicolor/scalable/apps/",
                             ".local/share/icons/hicolor/scalable/apps/brivantaorder.svg"};
    for (const QString& n : sounds)
        installed << ".config/Velbrook/BrivantaOrder/" + n + " ->"
                  << ".local/share/Velbrook/BrivantaOrder/" + n;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral(".local/share/icons/hicolor/%1x%1/").arg(size);
        installed << folder << folder + "apps/" << folder + "apps/brivantaorder.png";
    }
    if (QFileInfo(TestUtil::binary("src/setup/payload/Ostrelux")).isFile())
        installed << ".config/Velbrook/BrivantaOrder/Ostrelux";
    installed.sort();

    ASSERT_EQ(runInstaller(setup), 0);
    EXPECT_EQ(tree(home), installed);
    const QString desktop =
        QString::fromUtf8(TestUtil::readFile(dataHome + "/applications/BrivantaOrder.desktop"));
    EXPECT_TRUE(desktop.contains("\nIcon=brivantaorder\n"));
    EXPECT_TRUE(TestUtil::readFile(dataHome + "/icons/hicolor/48x48/apps/brivantaorder.png")
                    .startsWith("\x89PNG"));

    // A running notifier is ended first, as installing does; what it writes is the shop's too.
    QProcess start;
    start.setProcessEnvironment(env);
    start.setProgram(notifier);
    start.setStandardOutputFile(QProcess::nullDevice());
    start.setStandardErrorFile(QProcess::nullDevice());
    ASSERT_TRUE(start.startDetached());
    ASSERT_TRUE(TestUtil::waitFor([&] { return running(notifier).size() == 1; }, 30000));
    QTest::qWait(1000);
    // The shop's data as the notifier keeps it (settings, the sealing key, logs, the journal),
    // written once the running notifier has read its files.
    const QStringList shopData = {".config/Velbrook/BrivantaOrder/config.ini",
                                  ".config/Velbrook/BrivantaOrder/log/",
                                  ".config/Velbrook/BrivantaOrder/log/2026-01-02.log",
                                  ".config/Velbrook/BrivantaOrder/printed.log",
                                  ".config/Velbrook/BrivantaOrder/setting.ini",
                                  ".local/share/Velbrook/BrivantaOrder.key"};
    for (const QString& f : shopData) {
        if (!f.endsWith('/')) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(home + "/" + f).path()) &&
                        TestUtil::writeFile(home + "/" + f, "kept\n"));
        }
    }

    QString said;
    ASSERT_EQ(runInstaller(setup, {"--uninstall"}, &said), 0) << said.toStdString();
    EXPECT_TRUE(TestUtil::waitFor([&] { return running(notifier).isEmpty(); }, 1000));
    EXPECT_TRUE(said.contains("ended BrivantaOrder")) << said.toStdString();
    EXPECT_TRUE(said.contains("removed " + notifier + "\n")) << said.toStdString();
    EXPECT_TRUE(said.contains("removed " + dataHome + "/applications/BrivantaOrder.desktop\n"));
    // Nothing installed is left, the shop's data is, and no folder is left empty.
    const QStringList left = tree(home);
    for (const QString& entry : installed) {
        if (!entry.endsWith('/')) {
            EXPECT_FALSE(left.contains(entry)) << entry.toStdString();
        }
    }
    for (const QString& entry : shopData)
        EXPECT_TRUE(left.contains(entry)) << entry.toStdString();
    for (const QString& entry : left) {
        const bool leadsToAFile = std::any_of(left.begin(), left.end(), [&](const QString& e) {
            return !e.endsWith('/') && e.startsWith(entry);
        });
        EXPECT_TRUE(!entry.endsWith('/') || leadsToAFile ||
                    QStringList({".config/", ".local/", ".local/share/"}).contains(entry))
            << entry.toStdString();
    }

    // Installing again finds the data; uninstalling with --purge leaves nothing of ours.
    ASSERT_EQ(runInstaller(setup), 0);
    EXPECT_EQ(TestUtil::readFile(data + "/log/2026-01-02.log"), "kept\n");
    EXPECT_TRUE(QFileInfo(data + "/setting.ini").isFile());
    ASSERT_EQ(runInstaller(setup, {"--uninstall", "--purge"}, &said), 0) << said.toStdString();
    EXPECT_EQ(tree(home), QStringList({".config/", ".local/", ".local/share/"}));
    EXPECT_TRUE(said.contains("removed " + data + " with everything in it")) << said.toStdString();

    // Uninstalling what is not there removes nothing and still succeeds.
    ASSERT_EQ(runInstaller(setup, {"--uninstall"}, &said), 0);
    EXPECT_FALSE(said.contains("removed ")) << said.toStdString();
}

TEST_F(SetupTest, OptionsAreCheckedBeforeAnythingIsInstalled) {
    const QString setup = TestUtil::binary("BrivantaOrderSetup");
    struct Case {
        QStringList args;
        int status;
    };
    const Case cases[] = {{{"--help"}, 0},    {{"-h"}, 0},
                          {{"--version"}, 0}, {{"--purge"}, 2},
                          {{"--bogus"}, 2},   {{"--silent", "--bogus", "BrivantaOrder"}, 2}};
    for (const Case& c : cases) {
        QString said;
        EXPECT_EQ(runInstaller(setup, c.args, &said), c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(tree(home), QStringList()) << c.args.join(' ').toStdString();
    }
}

// A release is packed only with the update key; a development build may pack without it.
TEST_F(SetupTest, PackagingWithoutAKeyFailsClearly) {
    const QString out = TestUtil::makeTempDir("pack") + "/BrivantaOrderSetup";
    QString said;
    EXPECT_EQ(pack({"9.8.7.6", out}, &said), 1);
    EXPECT_TRUE(said.contains("pack: no update signing key")) << said.toStdString();
    EXPECT_EQ(pack({"--key", "", "9.8.7.6", out}, &said), 1);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(pack({"--key", "not base64!", "9.8.7.6", out}, &said), 2);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(pack({"--development", "9.8.7.6", out}, &said), 0) << said.toStdString();
    EXPECT_TRUE(QFileInfo(out).isExecutable());
}

// Started by the updater, an installation that fails half-way still starts the notifier.
TEST_F(SetupTest, AFailedInstallationStillStartsTheNotifier) {
    const QString setup = TestUtil::binary("BrivantaOrderSetup");
    ASSERT_EQ(runInstaller(setup), 0);
    // A file where the installer makes a folder stops it after the programs are in place.
    const QString icons = dataHome + "/icons/hicolor/16x16";
    ASSERT_TRUE(QDir(icons).removeRecursively() && TestUtil::writeFile(icons, "in the way"));
    QString said;
    EXPECT_EQ(runInstaller(setup, {"--silent", ""}, &said), 1);
    EXPECT_TRUE(said.contains("cannot create " + icons)) << said.toStdString();
    EXPECT_TRUE(said.contains("starting " + notifier)) << said.toStdString();
    EXPECT_TRUE(TestUtil::waitFor([&] { return running(notifier).size() == 1; }, 30000));
}

// What the shop or its desktop wrote into the autostart entry stays through a reinstall; only
// the command is renewed where the start is on.
TEST_F(SetupTest, AReinstallKeepsTheAutostartAsTheShopLeftIt) {
    const QString setup = TestUtil::binary("BrivantaOrderSetup");
    const QString entry = configHome + "/autostart/BrivantaOrder.desktop";
    const QString exec = "Exec=" + SettingsStore::AutoRunCommandFor(dest + "/BrivantaOrder");
    const struct {
        const char* name;
        QString left;     // the entry before the reinstall
        QString expected; // after it
    } cases[] = {
        {"switched off in GNOME's settings",
         "[Desktop Entry]\nType=Application\nName=BrivantaOrder\nExec=/old/Relvane BrivantaOrder "
         "BrivantaOrder\nX-GNOME-Autostart-enabled=false\n",
         "[Desktop Entry]\nType=Application\nName=BrivantaOrder\n" + exec +
             "\nX-GNOME-Autostart-enabled=false\n"},
        {"switched off in the settings window",
         "[Desktop Entry]\nType=Application\nName=BrivantaOrder\nExec=\nHidden=true\n",
         "[Desktop Entry]\nType=Application\nName=BrivantaOrder\nExec=\nHidden=true\n"},
        {"on, with a key of the desktop's",
         "[Desktop Entry]\nType=Application\nName=BrivantaOrder\nX-GNOME-Autostart-Delay=5\n",
         "[Desktop Entry]\nType=Application\nName=BrivantaOrder\nX-GNOME-Autostart-Delay=5\n" +
             exec + "\n"},
    };
    ASSERT_EQ(runInstaller(setup), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestUtil::writeFile(entry, c.left.toUtf8()));
        ASSERT_EQ(runInstaller(setup), 0);
        EXPECT_EQ(QString::fromUtf8(TestUtil::readFile(entry)), c.expected);
    }
}

// A Qt plugin the programs load that is missing is named by its Debian package, and nothing is
// installed.
TEST_F(SetupTest, AMissingQtPluginIsNamedByItsPackage) {
    const QString plugins = TestUtil::makeTempDir("plugins");
    const struct {
        const char* missing;
        const char* package;
    } cases[] = {{"sqldrivers/libqsqlite.so", "libqt6sql6-sqlite"},
                 {"platforms/libqxcb.so", "libqt6gui6"},
                 {"tls/libqopensslbackend.so", "libqt6network6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        QDir(plugins).removeRecursively();
        for (const char* file : {"sqldrivers/libqsqlite.so", "platforms/libqxcb.so",
                                 "tls/libqopensslbackend.so", "multimedia/libffmpegmediaplugin.so"})
            if (qstrcmp(file, c.missing) != 0) {
                ASSERT_TRUE(TestUtil::writeFile(plugins + "/" + file, "plugin"));
            }
        env.insert("BRIVANTA_SETUP_QT_PLUGINS", plugins);
        QString said;
        EXPECT_EQ(runInstaller(TestUtil::binary("BrivantaOrderSetup"), {}, &said), 2);
        EXPECT_TRUE(said.contains(QStringLiteral("    sudo apt-get install ") + c.package + "\n"))
            << said.toStdString();
        EXPECT_FALSE(QFileInfo::exists(notifier));
    }
}
