#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The notifier's windows, told apart by their sizes.
inline constexpr QSize kSignInSize(724, 487);
inline constexpr QSize kWidgetSize(130, 152);
inline constexpr QSize kSettingsSize(769, 574);

// A private Xvfb (1024 x 768) for end-to-end tests with real X input, driven by xdotool.
class XServer {
public:
    ~XServer();
    // True when Xvfb and xdotool are installed.
    static bool available();
    // Starts Xvfb on a free display and returns once the display takes clients; false when it
    // cannot.
    bool start(const QString& folder);
    // The server runs, still holds its display, and a client connects to it as the program
    // does. Checked before a program is started on it.
    bool holdsDisplay() const;
    qint64 processId() const { return server.processId(); }
    QString display;

    // xdotool on this display; its standard output.
    QString xdotool(const QStringList& args, bool* ok = nullptr) const;
    // The visible windows of a class, newest last.
    QStringList visibleWindows(const QString& windowClass) const;
    QSize windowSize(const QString& window) const;
    // The notifier's visible windows, newest last; only those of that size when one is given.
    QStringList programWindows(QSize size = QSize()) const;
    // Waits up to timeoutMs for a visible window of the notifier that is not among known and
    // whose size passes fits (or is that size); empty when none came, at once when program
    // (when given) ends first.
    QString waitForWindow(const std::function<bool(QSize)>& fits, const QStringList& known = {},
                          int timeoutMs = 30000, const QProcess* program = nullptr) const;
    QString waitForWindow(QSize size, const QStringList& known = {}, int timeoutMs = 30000,
                          const QProcess* program = nullptr) const;
    // A left click at a point of the window; button 3 is the right one.
    bool click(const QString& window, QPoint at, int button = 1) const;
    // The window as the screen shows it (ImageMagick's import); null when that fails.
    QImage grab(const QString& window) const;

    // Starts an X client that lives as long as the server (a window manager, a tray host);
    // false when it is not installed or ends at once.
    bool startClient(const QString& program, const QStringList& args);

private:
    bool startOnce(const QString& folder);

    QProcess server;
    std::vector<std::unique_ptr<QProcess>> clients;
};
