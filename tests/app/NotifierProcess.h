#pragma once

#include <QProcess>
#include <QString>

class DevService;

// The development service's shop and its fixture order (number 7).
inline const QString kE2eShopId = QStringLiteral("shop-1001");
inline const QString kE2eOrderToken = QStringLiteral("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5");

struct NotifierOptions {
    int printCnt = 0;
    // BRIVANTA_TIME_SCALE: pauses and timers run this many times faster.
    int timeScale = 1;
    // The data folder on a file system of its own that is full (a private mount namespace).
    bool fullDisk = false;
    // BRIVANTA_DEBUG=file: the trace goes to debug.txt beside the program.
    bool traceFile = false;
    // The profile of a notifier that ran before in this folder, kept as it was.
    bool restart = false;
    // PrintTime: 0 prints an order when it comes in, 1 once it is in work.
    int printTime = 0;
    // The data folder on a file system of its own that is read-only (as fullDisk).
    bool readOnlyDisk = false;
    // BRIVANTA_LEDGER_KILL_AFTER: the program kills itself right after that step is committed.
    QString killAfter = {};
    // The printer's name when it is not the test's serial line: a spooler queue.
    QString printer = {};
};

// One user session running BrivantaOrder with automatic sign-in, its profile in a folder of
// its own under TMPDIR (kept for a restart when asked).
class Notifier {
public:
    Notifier(const QString& name, const DevService& service, const QString& printer,
             const NotifierOptions& options);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    bool running() const { return process.state() == QProcess::Running; }
    // Ends it as the session would, and waits for the end; the exit code, or -1 when it did
    // not end within waitMs.
    int terminate(int waitMs = 15000);
    int exitCode() const { return process.exitCode(); }
    // Waits up to waitMs for the program to end by itself; the signal that ended it, 0 when it
    // exited, -1 when it still runs.
    int waitForSignal(int waitMs);
    // Ends it as a power cut would: no clean-up at all.
    void killHard();
    // The folder is left for the next notifier with the same name and restart set.
    void keepProfile() { keep = true; }
    QString endText() const;
    QString dataDir() const { return root + "/config/Velbrook/BrivantaOrder"; }
    QString runtimeDir() const { return root + "/runtime"; }
    // The error log of every day, one text.
    QString errorLog() const;
    QString settingIni() const { return dataDir() + "/setting.ini"; }

private:
    QString root;
    bool keep = false;
    QProcess process;
};
