#include "NotifierProcess.h"

#include "common/DevService.h"
#include "common/TestUtil.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

Notifier::Notifier(const QString& name, const DevService& service, const QString& printer,
                   const NotifierOptions& options)
    : root(options.restart ? QDir::tempPath() + "/" + name : TestUtil::makeTempDir(name)),
      keep(options.restart) {
    // The credentials as an older file holds them: plain values. The sign-in window signs
    // in by itself with the stored phone and code.
    const QString ini = TestUtil::storedSignInIni(
        QStringLiteral("ShopId=%1\nAuthCode=fake-auth-1001\n"
                       "PrinterName=%2\nPrintCnt=%3\nPrintType=0\nPrintTime=%4\n"
                       "[ComPort]\nPort=%2\nBaudRate=115200\nStopBits=1\nDataBits=8\n"
                       "Parity=None\nFlowControl=None\n")
            .arg(kE2eShopId, printer)
            .arg(options.printCnt)
            .arg(options.printTime));
    TestUtil::writeFile(root + "/setting.ini", ini.toUtf8());
    if (!options.restart)
        TestUtil::writeFile(settingIni(), ini.toUtf8());

    QProcessEnvironment env = TestUtil::sessionEnvironment(root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Exception reports go to the service too, where the test can see that none came.
    service.addTo(env);
    if (options.traceFile)
        env.insert("BRIVANTA_DEBUG", "file");
    if (options.timeScale > 1)
        env.insert("BRIVANTA_TIME_SCALE", QString::number(options.timeScale));
    if (!options.killAfter.isEmpty())
        env.insert("BRIVANTA_LEDGER_KILL_AFTER", options.killAfter);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString program = TestUtil::binary("src/app/BrivantaOrder");
    if (options.fullDisk || options.readOnlyDisk) {
        // A small file system over the settings folder, setting.ini copied in, then filled to
        // the last block or made read-only before the program starts.
        const char* script = "set -e\n"
                             "mount -t tmpfs -o size=256k,mode=0700 tmpfs \"$1\"\n"
                             "mkdir -p \"$1/Velbrook/BrivantaOrder\"\n"
                             "cp \"$2\" \"$1/Velbrook/BrivantaOrder/setting.ini\"\n"
                             "if [ \"$4\" = full ]; then\n"
                             "  dd if=/dev/zero of=\"$1/fill\" bs=4096 2>/dev/null || true\n"
                             "else\n"
                             "  mount -o remount,ro \"$1\"\n"
                             "fi\n"
                             "exec \"$3\"\n";
        process.start("unshare",
                      {"-m", "sh", "-c", script, "sh", root + "/config", root + "/setting.ini",
                       program, options.fullDisk ? "full" : "read-only"});
    } else {
        process.start(program, {});
    }
    process.waitForStarted();
}

Notifier::~Notifier() {
    // A program that died leaves its crash file in the log folder: show it before it goes.
    if (process.state() == QProcess::NotRunning && process.exitCode() != 0)
        for (const QFileInfo& f : QDir(dataDir() + "/log").entryInfoList(QDir::Files))
            if (!f.fileName().endsWith(".log"))
                std::fprintf(stderr, "%s:\n%s\n", qPrintable(f.fileName()),
                             TestUtil::readFile(f.filePath()).constData());
    if (process.state() != QProcess::NotRunning) {
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    if (!keep)
        QDir(root).removeRecursively();
}

int Notifier::terminate(int waitMs) {
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(waitMs))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int Notifier::waitForSignal(int waitMs) {
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(waitMs))
        return -1;
    // Qt gives the signal's number as the exit code of a crashed program.
    return process.exitStatus() == QProcess::CrashExit ? process.exitCode() : 0;
}

void Notifier::killHard() {
    process.kill();
    process.waitForFinished(5000);
}

QString Notifier::endText() const {
    return QStringLiteral("%1 %2")
        .arg(process.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed, signal")
                                                         : QStringLiteral("exit code"))
        .arg(process.exitCode());
}

QString Notifier::errorLog() const {
    QString all;
    for (const QFileInfo& f : QDir(dataDir() + "/log").entryInfoList({"*.log"}, QDir::Files))
        all += QString::fromUtf8(TestUtil::readFile(f.filePath()));
    return all;
}
