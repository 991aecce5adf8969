#include "platform/OrderBrowserLink.h"

#include "platform/Paths.h"
#include "platform/SessionUser.h"

#include <QLocalSocket>

namespace OrderBrowserLink {
QString ServerName() {
    return Paths::RuntimeDir() + QStringLiteral("/Tfm_Ostrelux-%1").arg(SessionUser::Id());
}

QByteArray RaiseRequest() {
    return QByteArrayLiteral("raise\n");
}

bool Raise() {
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
