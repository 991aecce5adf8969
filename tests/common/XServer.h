#pragma once

#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

// A private Xvfb (1024 x 768) for end-to-end tests with real X input, driven by xdotool.
class XServer {
public:
    ~XServer();
    // True when Xvfb and xdotool are installed.
    static bool available();
    // Starts Xvfb on a free display; false when it cannot.
    bool start(const QString& folder);
    QString display;

    // xdotool on this display; its standard output.
    QString xdotool(const QStringList& args, bool* ok = nullptr) const;
    // The visible windows of a class, newest last.
    QStringList visibleWindows(const QString& windowClass) const;
    QSize windowSize(const QString& window) const;
    // A left click at a point of the window.
    bool click(const QString& window, QPoint at) const;

private:
    QProcess server;
};
