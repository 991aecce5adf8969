#pragma once

#include <QObject>
#include <QString>

// Notifications of the desktop (org.freedesktop.Notifications on the session bus), named after
// the program's desktop entry so the desktop shows them as the program's, with its icon. One
// notification at a time: a new one replaces the last. Calls never wait for the server.
class TDesktopNotices : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDesktopEntry = "BrivantaOrder";

    explicit TDesktopNotices(QObject* parent = nullptr);
    // Shows summary and body; urgent ones stay until the shop dismisses them. Where no
    // notification server answers, unanswered() follows (the tray's balloon serves then).
    void Show(const QString& summary, const QString& body, bool urgent);
    // Takes back the one shown, if any.
    void Close();

signals:
    // The server's answer to a Show: its id.
    void shown(uint id);
    // No server took the notification: summary and body for another way of showing them.
    void unanswered(const QString& summary, const QString& body);

private:
    uint FLastId = 0;
    // A Show still waiting for its id; a Close meanwhile takes that one back once it comes.
    bool FPending = false;
    bool FCloseWhenShown = false;
};
