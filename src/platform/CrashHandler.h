#pragma once

#include "platform/ExceptionInfo.h"

#include <QString>
#include <QStringList>

#include <functional>

// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL): a handler that only uses async-signal-safe
// calls writes a crash file into the log folder, then the process ends with the signal's
// default action. The next start reads the files, sends them as reports and deletes them.
class CrashHandler {
public:
    // Installs the handler; crash files go into logDir (created here if missing).
    static bool Install(const QString& logDir);
    // Text kept with a crash (the signed-in shop); may change at any time.
    static void SetTag(const QString& tag);

    // Crash files in logDir left by earlier runs, oldest first.
    static QStringList Pending(const QString& logDir);
    // Reads one crash file into an OS exception; false when it holds no usable record.
    static bool Read(const QString& path, ExceptionInfo* info);
    // Passes each readable crash file to send and each other one to unreadable; every crash
    // file is deleted before that (a report is sent once, whatever becomes of the post).
    // Returns the number passed to send.
    static int SendPending(const QString& logDir,
                           const std::function<void(const ExceptionInfo&)>& send,
                           const std::function<void(const QString&)>& unreadable = {});
};
