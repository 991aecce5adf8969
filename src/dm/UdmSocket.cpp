// The data module's order socket client and its event traces.
#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

// Creates the socket client as a child of the data module, so Qt deletes it along with the module,
// and ties its signals to the trace handlers below. The connections name no type, so Qt calls a
// handler directly when the signal comes from this object's thread and queues it otherwise.
void Tdm::SocketCreate() {
    ScWSClient = new TScWSClient(this);
    connect(ScWSClient, &TScWSClient::BeforeConnect, this, &Tdm::ScWSClientBeforeConnect);
    connect(ScWSClient, &TScWSClient::AfterConnect, this, &Tdm::ScWSClientAfterConnect);
    connect(ScWSClient, &TScWSClient::AfterDisconnect, this, &Tdm::ScWSClientAfterDisconnect);
    connect(ScWSClient, &TScWSClient::ConnectFail, this, &Tdm::ScWSClientConnectFail);
    connect(ScWSClient, &TScWSClient::AsyncError, this, &Tdm::ScWSClientAsyncError);
    connect(ScWSClient, &TScWSClient::ProtocolFailure, this, &Tdm::ScWSClientProtocolFailure);
}

void Tdm::ScWSClientBeforeConnect() {
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : BeforeConnect"));
}

void Tdm::ScWSClientAfterConnect() {
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : AfterConnect"));
}

void Tdm::ScWSClientAfterDisconnect() {
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : AfterDisconnect"));
}

void Tdm::ScWSClientConnectFail() {
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : ConnectFail"));
}

void Tdm::ScWSClientAsyncError(const QString& message) {
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : AsyncError : ") + message);
}

// Goes through the error manager, where the other handlers only add to the debug window. The code
// is filled in first and the text last, so a "%1" inside the text stays as it is.
void Tdm::ScWSClientProtocolFailure(int code, const QString& what) {
    // The service's side is at fault: its developers need what failed, not only that it did.
    TErrorManager::LogAndTrace(
        QStringLiteral("OrderSocket : protocol failure, close %1 sent: %2").arg(code).arg(what));
}
