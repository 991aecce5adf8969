// The order socket against a WebSocket server of its own (tests/app/ws_peer.py, raw sockets over
// TLS): what the client hands on and how it closes, frame by frame.
#include "ControllerSuite.h"
#include "common/Fakes.h"
#include "common/TestUtil.h"
#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "support/ErrorManager.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

using TestUtil::waitFor;

namespace {
const QByteArray kOrder =
    R"({"token":"tok-peer-0001","status":"ORDER","type":"DELIVERY","order_type":"DELIVERY"})";

// The peer for the whole program: its certificate (self-signed for 127.0.0.1) and its port.
struct Peer {
    QString dir;
    QProcess* process = nullptr;
    int port = 0;
};
Peer* peer = nullptr;

void startPeer() {
    if (peer)
        return;
    peer = new Peer;
    peer->dir = TestUtil::makeTempDir("wspeer");
    const int made = QProcess::execute(
        "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                    peer->dir + "/key.pem", "-out", peer->dir + "/cert.pem"});
    ASSERT_EQ(made, 0);
    peer->process = new QProcess;
    peer->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer->process->start(BO_PYTHON, {QStringLiteral(BO_TEST_SOURCE_DIR "/ws_peer.py"), "--cert",
                                     peer->dir + "/cert.pem", "--key", peer->dir + "/key.pem"});
    ASSERT_TRUE(peer->process->waitForStarted());
    ASSERT_TRUE(waitFor([] { return peer->process->canReadLine(); }));
    const QByteArray first = peer->process->readLine().trimmed();
    ASSERT_TRUE(first.startsWith("port ")) << first.constData();
    peer->port = first.mid(5).toInt();
}

void stopPeer() {
    if (!peer)
        return;
    if (peer->process) {
        peer->process->closeWriteChannel();
        peer->process->waitForFinished(5000);
        delete peer->process;
    }
    delete peer;
    peer = nullptr;
}

// The peer's line about the scenario's connection, once it ended.
QString peerSaw(const char* scenario) {
    QString seen;
    waitFor([&] {
        while (peer->process->canReadLine()) {
            const QString line = QString::fromUtf8(peer->process->readLine().trimmed());
            if (line.section(' ', 0, 0) == QLatin1String(scenario))
                seen = line.section(' ', 1);
        }
        return !seen.isNull();
    });
    return seen;
}

class SocketPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startPeer();
        // Trusted as the extra root.
        qputenv("BRIVANTA_EXTRA_CA", (peer->dir + "/cert.pem").toUtf8());
    }
    static void TearDownTestSuite() {
        qunsetenv("BRIVANTA_EXTRA_CA");
        stopPeer();
    }

    QString url(const char* scenario) const {
        return QStringLiteral("wss://127.0.0.1:%1/ws/%2").arg(peer->port).arg(scenario);
    }

    FakeClock clock{100};
};

struct Case {
    const char* scenario;
    // What the peer saw, in order.
    const char* peerSaw;
    // The text messages handed on.
    QList<QByteArray> handedOn;
    // The close code of the client's ProtocolFailure, 0 for none.
    int failure;
};

TEST_F(SocketPeer, ClosesAsTheProtocolSays) {
    const QList<Case> cases = {
        // A server must not mask: refused with a real close frame, the order never handed on.
        {"masked", "close=1002", {}, 1002},
        // The orders before the masked frame still count.
        {"goodthenmasked", "close=1002", {kOrder}, 1002},
        // Beyond 1 MiB, in one frame or in many: 1009, and the server sees it.
        {"big", "close=1009", {}, 1009},
        {"bigfragments", "close=1009", {}, 1009},
        // A ping between the fragments is answered; the order is one message.
        {"fragmented", "pong=between close=1000", {kOrder, kOrder}, 0},
        {"utf8", "close=1007", {}, 1007},
        {"reserved", "close=1002", {}, 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        // The data module's client, whose protocol failures go to the error log.
        TErrorManager::UseErrorManager();
        Tdm dm;
        TScWSClient& client = *dm.ScWSClient;
        QSignalSpy messages(&client, &TScWSClient::Message);
        QSignalSpy failures(&client, &TScWSClient::ProtocolFailure);
        const int logged =
            TestUtil::errorLog(TErrorManager::Path()).count("OrderSocket : protocol failure, ");
        ASSERT_TRUE(client.Connect(url(c.scenario))) << client.LastOutcome().error.toStdString();
        if (c.failure == 0) {
            ASSERT_TRUE(waitFor([&] { return messages.size() >= c.handedOn.size(); }));
            client.Close();
        }
        EXPECT_EQ(peerSaw(c.scenario), QLatin1String(c.peerSaw));
        ASSERT_TRUE(
            waitFor([&] { return client.State() == sClosed || client.State() == sAborted; }));
        QList<QByteArray> texts;
        for (const QList<QVariant>& m : messages)
            if (m[1].toInt() == 1)
                texts << m[0].toByteArray();
        EXPECT_EQ(texts, c.handedOn);
        if (c.failure) {
            ASSERT_EQ(failures.size(), 1);
            EXPECT_EQ(failures[0][0].toInt(), c.failure);
            EXPECT_FALSE(failures[0][1].toString().isEmpty());
            EXPECT_TRUE(
                client.LastClose().startsWith(QStringLiteral("close %1 sent: ").arg(c.failure)))
                << client.LastClose().toStdString();
            // What failed, in the error log.
            const QString log = TestUtil::errorLog(TErrorManager::Path());
            EXPECT_EQ(log.count("OrderSocket : protocol failure, "), logged + 1);
            EXPECT_TRUE(
                log.contains(QStringLiteral("OrderSocket : protocol failure, close %1 sent: %2")
                                 .arg(c.failure)
                                 .arg(failures[0][1].toString())))
                << log.toStdString();
        } else {
            EXPECT_TRUE(failures.isEmpty());
        }
    }
}

TEST_F(SocketPeer, ServerCloseIsAnsweredAndHandedOn) {
    for (const char* scenario : {"close1000", "close1001"}) {
        SCOPED_TRACE(scenario);
        const int code = QByteArray(scenario).mid(5).toInt();
        TScWSClient client;
        QSignalSpy messages(&client, &TScWSClient::Message);
        QSignalSpy failures(&client, &TScWSClient::ProtocolFailure);
        ASSERT_TRUE(client.Connect(url(scenario)));
        EXPECT_EQ(peerSaw(scenario), QStringLiteral("close=%1").arg(code));
        ASSERT_TRUE(waitFor([&] { return client.State() == sClosed; }));
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0][0].toByteArray(), kOrder);
        EXPECT_EQ(messages[1][1].toInt(), 2);
        EXPECT_EQ(messages[1][0].toByteArray(), "bye");
        EXPECT_TRUE(failures.isEmpty());
        EXPECT_EQ(client.LastClose(), QStringLiteral("close %1 from the server: bye").arg(code));
    }
}

TEST_F(SocketPeer, PingsGoBothWays) {
    TScWSClient client;
    ASSERT_TRUE(client.Connect(url("pings")));
    // The heartbeat comes every 15-25 s, a hundred times faster here; each is answered.
    QTest::qWait(1000);
    EXPECT_EQ(client.State(), sOpen);
    client.Close();
    const QString seen = peerSaw("pings");
    EXPECT_TRUE(seen.startsWith("pong=from-server ping=")) << seen.toStdString();
    EXPECT_TRUE(seen.endsWith(" close=1000")) << seen.toStdString();
    EXPECT_FALSE(client.DroppedForSilence());
}
} // namespace

namespace {
// The controller's reconnect against the peer: a line refused for a protocol failure right after
// the upgrade is noted in the error log with how it ended, not as a refusal with nothing said.
class ControllerOnPeer : public ControllerSuite {
protected:
    static void SetUpTestSuite() {
        ControllerSuite::SetUpTestSuite();
        startPeer();
        // The service's CA and the peer's certificate, both trusted.
        const QString both = peer->dir + "/both.pem";
        TestUtil::writeFile(both, TestUtil::readFile(service->caFile()) +
                                      TestUtil::readFile(peer->dir + "/cert.pem"));
        qputenv("BRIVANTA_EXTRA_CA", both.toUtf8());
    }
    static void TearDownTestSuite() {
        stopPeer();
        ControllerSuite::TearDownTestSuite();
    }

    FakeClock clock{100};
    FakeMessageBox boxes;
    FakeSoundPlayer sounds;
};
} // namespace

TEST_F(ControllerOnPeer, ALineClosedForAProtocolFailureIsNotedWithHowItEnded) {
    const QByteArray orderHost = qgetenv("BRIVANTA_ORDER_HOST");
    qputenv("BRIVANTA_ORDER_HOST", QByteArray("127.0.0.1:") + QByteArray::number(peer->port));
    makeController("[SET]\nShopId=masked\nAuthCode=fake-auth-1001\n");
    fm->SInfo.ShopId = "masked";
    fm->SInfo.AuthCode = "fake-auth-1001";
    fm->SocketConnectRun();
    ASSERT_TRUE(waitFor([&] { return !fm->isThreadRun; }, 20000));
    EXPECT_EQ(peerSaw("masked"), "close=1002");
    qputenv("BRIVANTA_ORDER_HOST", orderHost);
    const QString log = errorLog();
    EXPECT_TRUE(log.contains("OrderSocket : closed after opening, close 1002 sent: a masked frame "
                             "from the server (opcode 1)"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("OrderSocket : refused")) << log.toStdString();
    EXPECT_TRUE(log.contains("OrderSocket : protocol failure, close 1002 sent: "));
}
