#include "update/InstallerDownload.h"

#include "update/InstallerFile.h"
#include "update/UpdateRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <limits>

namespace {
constexpr qint64 kReadBufferBytes = 1024 * 1024;
} // namespace

InstallerDownload::InstallerDownload(QObject* parent)
    : QObject(parent), manager(new QNetworkAccessManager(this)), deadline(new QTimer(this)) {
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] {
        if (!reply)
            return;
        FMissed = true;
        writeFailed = true;
        FError = QStringLiteral("the download was not over within %1 s")
                     .arg(deadline->interval() / 1000);
        reply->abort();
    });
}

qint64 InstallerDownload::DeadlineMs(qint64 size) {
    return qMax<qint64>(0, size) * 1000 / (64 * 1024) + 30000;
}

InstallerDownload::~InstallerDownload() {
    cancel();
}

void InstallerDownload::cancel() {
    if (!isRunning())
        return;
    starting = false;
    deadline->stop();
    if (reply) {
        QNetworkReply* r = reply;
        reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    file.close();
    // What arrived of an unfinished download is not left for anyone to start.
    InstallerFile::Remove(filePath);
}

bool InstallerDownload::start(const QUrl& url, const QString& path, qint64 maxBytes,
                              qint64 deadlineMs) {
    if (isRunning())
        return false;
    FError.clear();
    begun = false;
    writeFailed = false;
    limit = maxBytes;
    written = 0;
    FOverSize = false;
    FMissed = false;
    filePath = path;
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
    if (deadlineMs >= 0)
        deadline->start(int(qMin<qint64>(deadlineMs, std::numeric_limits<int>::max())));
    // Qt reads on ahead of us without a bound; this keeps what waits in memory small.
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (begun || !reply)
            return;
        begun = true;
        const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        emit workBegin(expected > 0 ? expected : 0);
        if (limit >= 0 && expected > limit)
            stopOverLimit(expected);
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { emit work(received); });
    connect(reply, &QNetworkReply::readyRead, this, &InstallerDownload::receive);
    connect(reply, &QNetworkReply::finished, this, &InstallerDownload::done);
    return true;
}

void InstallerDownload::receive() {
    if (!reply || writeFailed)
        return;
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    // Tested before writing: with a limit of 1000 and 900 written, a chunk of 200 would make 1100,
    // so none of it is stored.
    if (limit >= 0 && written + chunk.size() > limit) {
        stopOverLimit(written + chunk.size());
        return;
    }
    written += chunk.size();
    if (file.write(chunk) != chunk.size()) {
        writeFailed = true;
        FError = QStringLiteral("cannot write the installer file: ") + file.errorString();
        reply->abort();
    }
}

void InstallerDownload::stopOverLimit(qint64 size) {
    // Treated as a failed write: nothing more is kept, the answer is not the one announced.
    writeFailed = true;
    FOverSize = true;
    FError = QStringLiteral("the download is longer than the announced %1 bytes (at least %2)")
                 .arg(limit)
                 .arg(size);
    reply->abort();
}

void InstallerDownload::done() {
    QNetworkReply* r = reply;
    if (!r)
        return;
    receive();
    deadline->stop();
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
    // Nothing of a failed download is left for anyone to start.
    if (!ok && QFile::exists(filePath) && !QFile::remove(filePath) && FError.isEmpty())
        FError = QStringLiteral("cannot remove the installer file ") + filePath;
    if (!ok)
        InstallerFile::Remove(filePath);
    if (begun)
        emit workEnd();
    emit finished(ok);
}
