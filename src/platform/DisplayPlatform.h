#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// The Qt platform the notifier starts on. On Wayland a window can neither keep itself on top
// nor choose its own place, so the widget would lose both; when an X server is reachable
// through XWayland and the user chose no platform, the notifier starts on X11 (xcb).
struct DisplayPlatformChoice {
    // The platform to set, empty to leave the choice to Qt (or to the user's QT_QPA_PLATFORM).
    QByteArray platform;
    // One line for the trace saying why.
    QString reason;
};

namespace DisplayPlatform {
DisplayPlatformChoice Choose(const QProcessEnvironment& env);
// Chooses for this process's environment and sets QT_QPA_PLATFORM when a platform is chosen;
// before the application object exists.
DisplayPlatformChoice Apply();
} // namespace DisplayPlatform
