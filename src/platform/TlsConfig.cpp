#include "platform/TlsConfig.h"

#include "platform/BuildSettings.h"

#include <QSslCertificate>

namespace TlsConfig {
QSslConfiguration ServiceConfiguration() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = BuildSettings::extraCaFile();
    // Setting roots explicitly turns off loading the system's on demand, so both go in.
    if (!extra.isEmpty()) {
        // Reading the system's roots takes about 0.1 s; they stay the same while we run.
        static const QList<QSslCertificate> systemRoots = QSslConfiguration::systemCaCertificates();
        config.setCaCertificates(systemRoots + QSslCertificate::fromPath(extra, QSsl::Pem));
    }
    return config;
}
} // namespace TlsConfig
