/*
 * Keeps one development service in a static pointer from suite set-up to tear-down, so every test
 * of the suite talks to the same instance and requests() may be called only in between, as it
 * dereferences that pointer.
 */
#include "common/ServiceSuite.h"

#include <QHostAddress>
#include <QJsonValue>
#include <QTcpServer>

DevService* ServiceSuite::service = nullptr;

void ServiceSuite::SetUpTestSuite() {
    service = new DevService;
    ASSERT_TRUE(service->start()) << service->lastError().toStdString();
    service->exportEnvironment();
}

void ServiceSuite::TearDownTestSuite() {
    delete service;
    service = nullptr;
    DevService::clearEnvironment();
}

QList<QJsonObject> ServiceSuite::requests(const QString& op) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : service->requests())
        if (op.isEmpty() || v[QStringLiteral("op")].toString() == op)
            out << v.toObject();
    return out;
}

QString ServiceSuite::deadHost() {
    QTcpServer probe;
    // Port 0 lets the system pick a free port; closing the probe then leaves that number without a
    // listener.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}
