#include "platform/AutoStartEntry.h"

// The Run value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run comes with the
// Windows desktop services; until then the setting reads off and a change is refused.
namespace AutoStartEntry {
QString path() {
    return QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

bool write(const QString&, QString* error) {
    *error = QStringLiteral("autostart is not available yet on Windows");
    return false;
}

QString readExec() {
    return {};
}
} // namespace AutoStartEntry
