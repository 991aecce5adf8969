// The display platform chosen from the session's environment, and the messages kept out of
// the program's output.
#include "platform/DisplayPlatform.h"
#include "platform/QtMessageFilter.h"

#include <gtest/gtest.h>

namespace {
// Builds the session environment from "NAME=value" strings. The text before the first = is the
// name and everything after it the value, so a value may itself contain =. "DISPLAY=" inserts
// DISPLAY with an empty value, which is how the rows below tell an empty variable from one that is
// absent.
QProcessEnvironment environment(const QStringList& pairs) {
    QProcessEnvironment env;
    for (const QString& pair : pairs)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return env;
}
} // namespace

// An empty expected platform means that Choose names none and Qt picks for itself. The reason is
// checked as well, because several rows share the empty platform and differ just in why it was
// reached.
TEST(DisplayPlatform, ChoosesX11OnWaylandWhenXWaylandIsThereAndNoneWasChosen) {
    struct Case {
        QStringList env;
        QByteArray platform;
        // A fragment the reason must contain, so the wording around it may change without breaking
        // the row.
        const char* reasonHas;
    };
    const Case cases[] = {
        {{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}, "xcb", "XWayland"},
        {{"XDG_SESSION_TYPE=wayland", "DISPLAY=:1"}, "xcb", "XWayland"},
        {{"XDG_SESSION_TYPE=Wayland", "DISPLAY=:1"}, "xcb", "XWayland"},
        {{"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland", "DISPLAY=:0"}, "xcb", ":0"},
        // The user's own choice stands, whatever it is.
        {{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"},
         "",
         "QT_QPA_PLATFORM"},
        {{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=offscreen"},
         "",
         "QT_QPA_PLATFORM"},
        // Wayland without XWayland: Qt's own choice, and the trace says what is lost.
        {{"WAYLAND_DISPLAY=wayland-0"}, "", "neither keep on top"},
        {{"XDG_SESSION_TYPE=wayland", "DISPLAY="}, "", "neither keep on top"},
        // An X11 session, a console, nothing set: Qt's own choice.
        {{"XDG_SESSION_TYPE=x11", "DISPLAY=:0"}, "", "no Wayland session"},
        {{"XDG_SESSION_TYPE=tty"}, "", "no Wayland session"},
        {{}, "", "no Wayland session"},
        // Empty values count as unset.
        {{"WAYLAND_DISPLAY=", "DISPLAY=:0", "QT_QPA_PLATFORM="}, "", "no Wayland session"},
        {{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM="}, "xcb", "XWayland"},
    };
    for (const Case& c : cases) {
        const DisplayPlatformChoice choice = DisplayPlatform::Choose(environment(c.env));
        // The joined variables label a failure; the row with no variables has an empty label.
        const std::string name = c.env.join(' ').toStdString();
        EXPECT_EQ(choice.platform, c.platform) << name;
        EXPECT_TRUE(choice.reason.contains(QLatin1String(c.reasonHas)))
            << name << ": " << choice.reason.toStdString();
    }
}

// The rows come in near pairs, to catch a filter that matches too widely: "No audio device
// detected" is noise, but the same words followed by "on the printer's port" must get through.
TEST(QtMessageFilter, DropsOnlyTheKnownNoise) {
    struct Case {
        // May be null, as in the last row, so IsNoise has to accept a message without a category.
        const char* category;
        const char* message;
        bool noise;
    };
    const Case cases[] = {
        {"default",
         "QObject::connect: No such signal "
         "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)",
         true},
        {"qt.qpa.wayland", "Wayland does not support QWindow::requestActivate()", false},
        {"default", "This plugin does not support raise()", true},
        {"qt.multimedia.pulseaudio", "pa_context_connect() failed", true},
        {"default", "PulseAudioService: pa_context_connect() failed", true},
        {"default", "No audio device detected", true},
        {"default", "No audio device detected on the printer's port", false},
        {"qt.multimedia.ffmpeg", "could not open the audio device", true},
        {"default", "QObject::connect(QObject, Unknown): invalid nullptr parameter", false},
        {"default", "BrivantaOrder: no sound device found; order sounds are not heard", false},
        {nullptr, "anything else", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtMessageFilter::IsNoise(c.category, QString::fromUtf8(c.message)), c.noise)
            << c.message;
}
