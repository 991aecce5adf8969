/*
 * Runs the openssl program to write key and certificate pairs into one folder, then reads them
 * back into arrays from which TLS server configurations are built. make drives the whole sequence
 * and has to succeed before serverConfiguration is used, because that method only copies what make
 * loaded. The steps are chained so that the first failure stops the rest and leaves its text in
 * error. The certificate, key and issuer arrays share Kind as their index, so one slot must
 * describe the same certificate in all three.
 */
#include "CertFactory.h"

#include <QFile>
#include <QProcess>

namespace {
// The ec key type has to agree with QSsl::Ec in load, and -nodes leaves the private key
// unencrypted, so load needs no passphrase. The certificates expire 30 days after make.
const QStringList kEcKey = {
    QStringLiteral("-newkey"),  QStringLiteral("ec"),
    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
    QStringLiteral("-nodes"),   QStringLiteral("-days"),
    QStringLiteral("30")};
} // namespace

bool CertFactory::run(const QStringList& args, QString* error) {
    QProcess p;
    // openssl writes its complaints to standard error; merging the channels puts them into the
    // error text below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start openssl: ") + p.errorString();
        return false;
    }
    // End of input on openssl's side, so it cannot sit waiting for an answer.
    p.closeWriteChannel();
    // A timeout, a crash and a non-zero exit status all count as failure. After a timeout the
    // process is still running, and the destructor of p kills it.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool CertFactory::makeCa(const QString& name, const QString& subject, QString* error) {
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey +
                   QStringList{QStringLiteral("-keyout"), dir + name + QStringLiteral(".key"),
                               QStringLiteral("-out"), dir + name + QStringLiteral(".pem"),
                               QStringLiteral("-subj"), subject, QStringLiteral("-addext"),
                               QStringLiteral("basicConstraints=critical,CA:TRUE"),
                               QStringLiteral("-addext"),
                               QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
               error);
}

// ca is the base name of an earlier makeCa call, whose two files must exist already: with name
// "server" and ca "ca", openssl signs with ca.pem and ca.key and writes server.pem and server.key.
bool CertFactory::makeServer(const QString& name, const QString& ca, const QString& subject,
                             const QString& altNames, QString* error) {
    return run(
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey +
            QStringList{QStringLiteral("-keyout"), dir + name + QStringLiteral(".key"),
                        QStringLiteral("-out"), dir + name + QStringLiteral(".pem"),
                        QStringLiteral("-subj"), subject, QStringLiteral("-CA"),
                        dir + ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                        dir + ca + QStringLiteral(".key"), QStringLiteral("-addext"),
                        QStringLiteral("subjectAltName=") + altNames, QStringLiteral("-addext"),
                        QStringLiteral("basicConstraints=critical,CA:FALSE"),
                        QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=serverAuth")},
        error);
}

bool CertFactory::load(const QString& name, QSslCertificate* cert, QSslKey* key, QString* error) {
    QFile c(dir + name + QStringLiteral(".pem"));
    QFile k(dir + name + QStringLiteral(".key"));
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + name;
        return false;
    }
    *cert = QSslCertificate(c.readAll(), QSsl::Pem);
    *key = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
    // Neither constructor reports a parse error; a null object is the only sign that the PEM text
    // was unusable.
    if (cert->isNull() || key->isNull()) {
        *error = QStringLiteral("cannot load ") + name;
        return false;
    }
    return true;
}

bool CertFactory::make(const QString& folder, QString* error) {
    // Paths are built by plain concatenation, so the folder must end in a slash: "/tmp/c" becomes
    // "/tmp/c/" and the CA file "/tmp/c/ca.pem".
    dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    caPath = dir + QStringLiteral("ca.pem");
    const QString local = QStringLiteral("IP:127.0.0.1,IP:::1,DNS:localhost");
    const QString other = QStringLiteral("DNS:") + QLatin1String(kOtherHostName);
    // Each CA comes before the certificates it signs, and loading starts when all files are
    // written.
    return makeCa(QStringLiteral("ca"), QStringLiteral("/CN=Brivanta Dev CA"), error) &&
           makeCa(QStringLiteral("stranger-ca"), QStringLiteral("/CN=Untrusted Dev CA"), error) &&
           makeServer(QStringLiteral("server"), QStringLiteral("ca"),
                      QStringLiteral("/CN=127.0.0.1"), local, error) &&
           makeServer(QStringLiteral("other-host"), QStringLiteral("ca"),
                      QStringLiteral("/CN=") + QLatin1String(kOtherHostName), other, error) &&
           makeServer(QStringLiteral("untrusted"), QStringLiteral("stranger-ca"),
                      QStringLiteral("/CN=127.0.0.1"), local, error) &&
           load(QStringLiteral("server"), &certs[Normal], &keys[Normal], error) &&
           load(QStringLiteral("other-host"), &certs[OtherHost], &keys[OtherHost], error) &&
           load(QStringLiteral("untrusted"), &certs[Untrusted], &keys[Untrusted], error) &&
           loadIssuers(error);
}

// A client that builds the chain from its own roots only (Schannel under Wine) finds the
// issuer in the handshake; trusting it is still the client's choice.
bool CertFactory::loadIssuers(QString* error) {
    // In the order of Kind: Normal and OtherHost are signed by the same CA, Untrusted by the
    // stranger.
    const QString files[3] = {QStringLiteral("ca"), QStringLiteral("ca"),
                              QStringLiteral("stranger-ca")};
    for (int i = 0; i < 3; ++i) {
        const QList<QSslCertificate> found =
            QSslCertificate::fromPath(dir + files[i] + QStringLiteral(".pem"), QSsl::Pem);
        if (found.isEmpty()) {
            *error = QStringLiteral("cannot load ") + files[i];
            return false;
        }
        issuers[i] = found.first();
    }
    return true;
}

QSslConfiguration CertFactory::serverConfiguration(Kind kind) const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The server's own certificate goes first, its issuer after it, as TLS orders a chain.
    config.setLocalCertificateChain({certs[kind], issuers[kind]});
    config.setPrivateKey(keys[kind]);
    return config;
}
