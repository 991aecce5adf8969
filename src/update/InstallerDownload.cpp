#include "update/InstallerDownload.h"

#include "update/InstallerFile.h"
#include "update/UpdateRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

InstallerDownload::InstallerDownload(QObject* parent)
    : QObject(parent), manager(new QNetworkAccessManager(this)) {}

InstallerDownload::~InstallerDownload() {
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void InstallerDownload::cancel() {
    starting = false;
    if (reply) {
        QNetworkReply* r = reply;
        reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    file.close();
}

bool InstallerDownload::start(const QUrl& url, const QString& path) {
    if (isRunning())
        return false;
    FError.clear();
    begun = false;
    writeFailed = false;
    if (!InstallerFile::Create(path, &file, &FError))
        return false;
    if (!UpdateRequest::IsAllowed(url)) {
        FError = QStringLiteral("not an https address: ") + url.toDisplayString();
        starting = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!starting)
                    return;
                starting = false;
                finish(false);
            },
            Qt::QueuedConnection);
        return true;
    }
    reply = manager->get(UpdateRequest::Make(url));
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (begun || !reply)
            return;
        begun = true;
        const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        emit workBegin(expected > 0 ? expected : 0);
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { emit work(received); });
    connect(reply, &QNetworkReply::readyRead, this, &InstallerDownload::receive);
    connect(reply, &QNetworkReply::finished, this, &InstallerDownload::done);
    return true;
}

void InstallerDownload::receive() {
    if (!reply)
        return;
    const QByteArray chunk = reply->readAll();
    if (writeFailed || chunk.isEmpty())
        return;
    if (file.write(chunk) != chunk.size()) {
        writeFailed = true;
        FError = QStringLiteral("cannot write the installer file: ") + file.errorString();
        reply->abort();
    }
}

void InstallerDownload::done() {
    QNetworkReply* r = reply;
    if (!r)
        return;
    receive();
    reply = nullptr;
    r->deleteLater();
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok =
        !writeFailed && r->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
    if (!ok && FError.isEmpty())
        FError = r->error() != QNetworkReply::NoError
                     ? r->errorString()
                     : QStringLiteral("HTTP status %1").arg(status);
    finish(ok);
}

void InstallerDownload::finish(bool ok) {
    if (file.isOpen() && (!file.flush() || file.error() != QFileDevice::NoError)) {
        ok = false;
        if (FError.isEmpty())
            FError = QStringLiteral("cannot write the installer file: ") + file.errorString();
    }
    file.close();
    if (begun)
        emit workEnd();
    emit finished(ok);
}
