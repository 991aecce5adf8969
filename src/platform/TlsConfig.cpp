#include "platform/TlsConfig.h"

#include "platform/BuildSettings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QThreadPool>

namespace {
// The extra roots as last read. Parsing a PEM certificate costs about a millisecond, which
// every exchange paid; the file is read again only when its name, size or time changes.
struct ExtraRoots {
    QString path;
    qint64 size = -1;
    QDateTime modified;
    QSslConfiguration config;
};

QMutex extraMutex;

QSslConfiguration baseConfiguration() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}
} // namespace

namespace TlsConfig {
QSslConfiguration ServiceConfiguration() {
    const QString extra = BuildSettings::extraCaFile();
    if (extra.isEmpty())
        return baseConfiguration();
    const QFileInfo file(extra);
    const qint64 size = file.exists() ? file.size() : -1;
    const QDateTime modified = file.lastModified();
    QMutexLocker lock(&extraMutex);
    static ExtraRoots cached;
    if (cached.path != extra || cached.size != size || cached.modified != modified) {
        // Setting roots explicitly turns off loading the system's on demand, so both go in.
        // Reading the system's roots takes about 0.1 s; they stay the same while we run.
        static const QList<QSslCertificate> systemRoots = QSslConfiguration::systemCaCertificates();
        QSslConfiguration config = baseConfiguration();
        config.setCaCertificates(systemRoots + QSslCertificate::fromPath(extra, QSsl::Pem));
        cached = {extra, size, modified, config};
    }
    return cached.config;
}

void Prepare() {
    // The application waits for the global pool as it ends.
    QThreadPool::globalInstance()->start([] { ServiceConfiguration(); });
}
} // namespace TlsConfig
