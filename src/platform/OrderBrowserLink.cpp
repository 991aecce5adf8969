#include "platform/OrderBrowserLink.h"

#include "platform/Paths.h"
#include "platform/SessionUser.h"

#include <QLocalSocket>

namespace OrderBrowserLink {
QString ServerName() {
    // Without a private runtime folder there is no socket: never one at a fixed shared place.
    const QString dir = Paths::RuntimeDir();
    return dir.isEmpty() ? QString()
                         : dir + QStringLiteral("/Tfm_Ostrelux-%1").arg(SessionUser::Id());
}

QByteArray RaiseRequest() {
    return QByteArrayLiteral("raise\n");
}

bool Raise() {
    if (ServerName().isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(RaiseRequest());
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}
} // namespace OrderBrowserLink
