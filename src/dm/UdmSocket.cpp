// The data module's order socket client and its event traces.
#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "support/uDebugWin.h"

// Wires five of the client's signals to the handlers below, which only write trace lines: they
// change no state and start no reconnect. Message is not connected here, so order data does not
// pass through them.
void Tdm::SocketCreate() {
    ScWSClient = new TScWSClient(this);
    connect(ScWSClient, &TScWSClient::BeforeConnect, this, &Tdm::ScWSClientBeforeConnect);
    connect(ScWSClient, &TScWSClient::AfterConnect, this, &Tdm::ScWSClientAfterConnect);
    connect(ScWSClient, &TScWSClient::AfterDisconnect, this, &Tdm::ScWSClientAfterDisconnect);
    connect(ScWSClient, &TScWSClient::ConnectFail, this, &Tdm::ScWSClientConnectFail);
    connect(ScWSClient, &TScWSClient::AsyncError, this, &Tdm::ScWSClientAsyncError);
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

// The signal carries no reason, so this trace line cannot tell a refusal from an unreachable
// service; the client's LastOutcome() holds that difference.
void Tdm::ScWSClientConnectFail() {
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : ConnectFail"));
}

void Tdm::ScWSClientAsyncError(const QString& message) {
    TDebugWindow::Add(QStringLiteral("SocketClientMsg : AsyncError : ") + message);
}
