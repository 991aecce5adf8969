#include "platform/CrashHandler.h"

#include <QDir>

// The unhandled-exception filter that writes crash files on Windows comes with the Windows
// exception capture: until then no crash file is written, and none is waiting.
bool CrashHandler::Install(const QString& logDir) {
    return QDir().mkpath(logDir);
}

void CrashHandler::SetTag(const QString&) {}

QStringList CrashHandler::Pending(const QString&) {
    return {};
}

bool CrashHandler::Read(const QString&, ExceptionInfo*) {
    return false;
}

int CrashHandler::SendPending(const QString&, const std::function<void(const ExceptionInfo&)>&,
                              const std::function<void(const QString&)>&) {
    return 0;
}
