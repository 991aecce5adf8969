/*
 * Choose decides from the environment it is handed and changes nothing; Apply feeds it the process
 * environment and exports the result. The checks run in order, and the first that matches decides.
 */
#include "platform/DisplayPlatform.h"

namespace DisplayPlatform {
DisplayPlatformChoice Choose(const QProcessEnvironment& env) {
    // A variable that is present but empty counts as unset.
    const auto set = [&env](const char* name) {
        return !env.value(QString::fromLatin1(name)).isEmpty();
    };
    if (set("QT_QPA_PLATFORM"))
        return {{},
                QStringLiteral("display platform: %1, chosen by QT_QPA_PLATFORM")
                    .arg(env.value(QStringLiteral("QT_QPA_PLATFORM")))};
    // Either variable is enough: XDG_SESSION_TYPE=Wayland without WAYLAND_DISPLAY still counts, as
    // case is ignored.
    const bool wayland = set("WAYLAND_DISPLAY") ||
                         env.value(QStringLiteral("XDG_SESSION_TYPE"))
                                 .compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    if (!wayland)
        return {{}, QStringLiteral("display platform: Qt's default (no Wayland session)")};
    if (set("DISPLAY"))
        return {QByteArrayLiteral("xcb"),
                QStringLiteral("display platform: xcb through XWayland (DISPLAY %1), so the "
                               "widget keeps on top and in its place")
                    .arg(env.value(QStringLiteral("DISPLAY")))};
    return {{},
            QStringLiteral("display platform: Wayland without an X server; the widget can "
                           "neither keep on top nor choose its place")};
}

DisplayPlatformChoice Apply() {
    const DisplayPlatformChoice choice = Choose(QProcessEnvironment::systemEnvironment());
    // An empty platform leaves the variable untouched, so a user's own QT_QPA_PLATFORM survives.
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform);
    return choice;
}
} // namespace DisplayPlatform
