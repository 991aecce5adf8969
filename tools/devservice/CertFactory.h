#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

// The service's certificates, made fresh at every start with the openssl command line: its own
// CA (written as ca.pem for BRIVANTA_EXTRA_CA), a server certificate for 127.0.0.1, ::1 and
// localhost, one for another host name, and one for 127.0.0.1 from a CA that nobody trusts.
class CertFactory {
public:
    enum Kind { Normal, OtherHost, Untrusted };

    bool make(const QString& dir, QString* error);
    QString caFile() const { return caPath; }
    // A server configuration (TLS 1.2 and newer) presenting the certificate of that kind.
    QSslConfiguration serverConfiguration(Kind kind) const;

    static constexpr const char* kOtherHostName = "other.brivanta.invalid";

private:
    bool loadIssuers(QString* error);
    bool run(const QStringList& args, QString* error);
    bool makeCa(const QString& name, const QString& subject, QString* error);
    bool makeServer(const QString& name, const QString& ca, const QString& subject,
                    const QString& altNames, QString* error);
    bool load(const QString& name, QSslCertificate* cert, QSslKey* key, QString* error);

    QString dir;
    QString caPath;
    QSslCertificate certs[3];
    // Each certificate's issuing CA, sent with it as servers send their chain.
    QSslCertificate issuers[3];
    QSslKey keys[3];
};
