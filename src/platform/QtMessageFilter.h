#pragma once

#include <QString>

// Keeps the program's output readable: drops the Qt and audio back-end messages that say
// nothing a shop or a developer can act on (a tray host without Qt's private signal, a
// platform that cannot raise windows, an audio back-end without a device); every other
// message goes to Qt's own handler.
namespace QtMessageFilter {
void Install();
// Whether a message is one of those dropped.
bool IsNoise(const char* category, const QString& message);
} // namespace QtMessageFilter
