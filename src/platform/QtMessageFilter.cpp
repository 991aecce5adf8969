#include "platform/QtMessageFilter.h"

#include <QtGlobal>

#include <cstring>

namespace {
QtMessageHandler previous = nullptr;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg && QtMessageFilter::IsNoise(context.category, message))
        return;
    if (previous)
        previous(type, context, message);
}
} // namespace

namespace QtMessageFilter {
bool IsNoise(const char* category, const QString& message) {
    // The audio back-end's complaints without a sound device or sound server; the program
    // says once in its own words that there is no sound device.
    if (category && std::strncmp(category, "qt.multimedia", 13) == 0)
        return true;
    if (message.startsWith(QLatin1String("PulseAudioService:")) ||
        message == QLatin1String("No audio device detected"))
        return true;
    // A tray host that is not Qt's own lacks this private signal; the tray works without it.
    if (message.contains(QLatin1String("QPlatformNativeInterface::systemTrayWindowChanged")))
        return true;
    // Wayland and the offscreen platform cannot raise a window; the widget shows all the same.
    if (message.contains(QLatin1String("This plugin does not support raise()")))
        return true;
    return false;
}

void Install() {
    previous = qInstallMessageHandler(filter);
}
} // namespace QtMessageFilter
