/*
 * Serves HTTPS posts on a worker thread, one connection at a time, using blocking socket calls and
 * no event loop. The constructor has the certificates made, starts the thread and waits until run
 * has published the port; the destructor sets stop and joins. For each complete request run stores
 * path and body under the mutex, then replies. The accessors copy those lists under the same
 * mutex, so a test can read them while the server runs.
 */
#include "common/ReportServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrlQuery>

#include <memory>

namespace {
// The two CAs and a server certificate from each, made once in a folder under TMPDIR.
struct Certificates {
    QString dir;
    bool ok = false;
};

bool openssl(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeCertificate(const QString& dir, const QString& name, const QString& ca) {
    QStringList args{"req",
                     "-x509",
                     "-newkey",
                     "ec",
                     "-pkeyopt",
                     "ec_paramgen_curve:prime256v1",
                     "-nodes",
                     "-days",
                     "2",
                     "-keyout",
                     dir + name + ".key",
                     "-out",
                     dir + name + ".pem"};
    if (ca.isEmpty())
        return openssl(args + QStringList{"-subj", "/CN=" + name, "-addext",
                                          "basicConstraints=critical,CA:TRUE"});
    return openssl(args + QStringList{"-subj", "/CN=127.0.0.1", "-CA", dir + ca + ".pem", "-CAkey",
                                      dir + ca + ".key", "-addext", "subjectAltName=IP:127.0.0.1",
                                      "-addext", "basicConstraints=critical,CA:FALSE"});
}

const Certificates& certificates() {
    // A local static is initialised once even if several threads arrive together; the later ones
    // wait for the files.
    static const Certificates made = [] {
        Certificates c;
        c.dir = QDir::tempPath() + QStringLiteral("/report-server-certs/");
        QDir().mkpath(c.dir);
        // Both CAs come first, because signing the other two certificates reads their .pem and
        // .key files.
        c.ok = makeCertificate(c.dir, "ca", {}) && makeCertificate(c.dir, "stranger-ca", {}) &&
               makeCertificate(c.dir, "trusted", "ca") &&
               makeCertificate(c.dir, "untrusted", "stranger-ca");
        return c;
    }();
    return made;
}

QSslConfiguration serverConfiguration(ReportServer::Certificate kind) {
    const QString name = kind == ReportServer::Trusted ? "trusted" : "untrusted";
    QFile cert(certificates().dir + name + ".pem");
    QFile key(certificates().dir + name + ".key");
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
        config.setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
    }
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

// Hands out the raw descriptors, which become TLS sockets on the server's thread.
class DescriptorServer : public QTcpServer {
public:
    // Filled and emptied on the thread that runs the server, so it needs no lock.
    QList<qintptr> pending;

protected:
    void incomingConnection(qintptr descriptor) override { pending << descriptor; }
};

// True once the blank line and the announced number of body bytes are there. With the blank line
// at 60 and Content-Length: 5, that takes 60 + 4 + 5 = 69 bytes. Without the header the length
// counts as 0.
bool complete(const QByteArray& buffer) {
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    qsizetype length = 0;
    for (const QByteArray& line : buffer.left(end).split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    return buffer.size() >= end + 4 + length;
}
} // namespace

ReportServer::ReportServer(Certificate kind) : certificate(kind) {
    certificates();
    thread = std::thread([this] { run(); });
    std::unique_lock lock(mutex);
    // port is set before this wait ends and not changed afterwards, which lets host() read it
    // without the lock.
    started.wait(lock, [this] { return port != 0; });
}

ReportServer::~ReportServer() {
    // The loop looks at stop between connections and wakes every 20 ms when idle; a connection
    // being served is finished first.
    stop = true;
    thread.join();
}

QString ReportServer::caFile() {
    return certificates().dir + QStringLiteral("ca.pem");
}

QStringList ReportServer::paths() const {
    std::lock_guard lock(mutex);
    return pathList;
}

QList<QByteArray> ReportServer::bodies() const {
    std::lock_guard lock(mutex);
    return bodyList;
}

QStringList ReportServer::logs() const {
    QStringList out;
    for (const QByteArray& body : bodies()) {
        // Form encoding writes a space as +, which QUrlQuery leaves alone. Replacing it before
        // decoding keeps real plus signs: a+b%2Bc becomes "a b+c".
        const QUrlQuery form(QString::fromLatin1(body).replace(QLatin1Char('+'), QLatin1Char(' ')));
        out << form.queryItemValue(QStringLiteral("log"), QUrl::FullyDecoded);
    }
    return out;
}

void ReportServer::run() {
    DescriptorServer server;
    // Port 0 lets the system pick a free one.
    server.listen(QHostAddress::LocalHost, 0);
    const QSslConfiguration config = serverConfiguration(certificate);
    {
        std::lock_guard lock(mutex);
        port = server.serverPort();
    }
    started.notify_all();
    while (!stop) {
        // One wait may accept several connections, so those still queued are served before waiting
        // again.
        if (server.pending.isEmpty() && !server.waitForNewConnection(20))
            continue;
        if (server.pending.isEmpty())
            continue;
        auto s = std::make_unique<QSslSocket>();
        s->setSocketDescriptor(server.pending.takeFirst());
        s->setSslConfiguration(config);
        s->startServerEncryption();
        // A client that refuses the certificate ends here, with nothing received.
        if (!s->waitForEncrypted(5000))
            continue;
        QByteArray buffer;
        // Ends when the request is complete, or when the client closes or sends nothing for five
        // seconds. An incomplete request is neither recorded nor answered.
        while (!complete(buffer) && s->waitForReadyRead(5000))
            buffer += s->readAll();
        if (!complete(buffer))
            continue;
        const int end = buffer.indexOf("\r\n\r\n");
        {
            // Stored before the reply goes out, so a sender that has its answer finds its post
            // already listed.
            std::lock_guard lock(mutex);
            // The second word of the request line: "POST /report HTTP/1.1" gives /report.
            pathList << QString::fromLatin1(buffer.left(end).split(' ').value(1));
            bodyList << buffer.mid(end + 4);
        }
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
        s->waitForBytesWritten(5000);
        s->disconnectFromHost();
        // Qt warns when asked to wait on a socket that is already disconnected.
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->waitForDisconnected(1000);
    }
}
