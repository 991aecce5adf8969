/*
 * Sends notifications as D-Bus method calls and keeps the id of the last one, which both replacing
 * and closing need. Show returns once the call is posted; the id arrives later in the watcher's
 * callback, so a Close made in between is only noted and carried out there. Built without
 * BO_HAVE_DBUS, Show hands its text back through a queued signal instead.
 */
#include "platform/DesktopNotices.h"

#include <QMetaObject>
#include <QtGlobal>

#if defined(BO_HAVE_DBUS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}
} // namespace

TDesktopNotices::TDesktopNotices(QObject* parent) : QObject(parent) {}

void TDesktopNotices::Show(const QString& summary, const QString& body, bool urgent) {
    QDBusMessage m = call(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    // The notification specification wants a byte here, hence uchar: 1 is normal, 2 critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgent ? 2 : 1));
    // An id of 0 asks for a new notification, another id replaces that one; -1 leaves the display
    // time to the server.
    m << QStringLiteral("브리반타") << FLastId << QStringLiteral("brivantaorder") << summary << body
      << QStringList() << hints << int(-1);
    FPending = true;
    FCloseWhenShown = false;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        FPending = false;
        FLastId = reply.isValid() ? reply.value() : 0;
        // Needs FPending cleared and the id stored first, or Close would only note the wish again.
        if (FCloseWhenShown)
            Close();
        emit shown(FLastId);
    });
}

void TDesktopNotices::Close() {
    if (FPending) {
        FCloseWhenShown = true;
        return;
    }
    if (FLastId == 0)
        return;
    QDBusMessage m = call(QStringLiteral("CloseNotification"));
    m << FLastId;
    FLastId = 0;
    QDBusConnection::sessionBus().asyncCall(m);
}

#else
// Without a session bus (Windows) the tray's balloon serves.
TDesktopNotices::TDesktopNotices(QObject* parent) : QObject(parent) {}
void TDesktopNotices::Show(const QString& summary, const QString& body, bool) {
    QMetaObject::invokeMethod(
        this, [this, summary, body] { emit unanswered(summary, body); }, Qt::QueuedConnection);
}
void TDesktopNotices::Close() {}
#endif
