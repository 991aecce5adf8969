#include "update/VersionRequest.h"

#include "api/HttpDate.h"
#include "update/UpdateRequest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

VersionRequest::VersionRequest(QObject* parent)
    : QObject(parent), manager(new QNetworkAccessManager(this)), deadline(new QTimer(this)) {
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] {
        if (!reply)
            return;
        FMissed = true;
        FError = QStringLiteral("no whole answer within %1 s").arg(deadline->interval() / 1000);
        reply->abort();
    });
}

VersionRequest::~VersionRequest() {
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void VersionRequest::start(const QUrl& url, int deadlineMs) {
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    FError.clear();
    FMissed = false;
    if (!UpdateRequest::IsAllowed(url)) {
        FError = QStringLiteral("not an https address: ") + url.toDisplayString();
        QMetaObject::invokeMethod(
            this, [this] { emit finished(false, VersionAnswer()); }, Qt::QueuedConnection);
        return;
    }
    reply = manager->get(UpdateRequest::Make(url));
    deadline->start(deadlineMs);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > kMaxAnswerBytes && reply) {
            FError = QStringLiteral("the answer is too large");
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &VersionRequest::done);
}

void VersionRequest::done() {
    QNetworkReply* r = reply;
    reply = nullptr;
    if (!r)
        return;
    deadline->stop();
    r->deleteLater();
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (r->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        if (FError.isEmpty())
            FError = r->errorString();
        emit finished(false, VersionAnswer());
        return;
    }
    VersionAnswer answer = VersionAnswer::FromText(QString::fromUtf8(r->readAll()));
    answer.setHostTime(HttpDate::Parse(r->rawHeader("Date")));
    emit finished(true, answer);
}

bool VersionRequest::Get(const QUrl& url, VersionAnswer* answer, QString* error) {
    VersionRequest request;
    QEventLoop loop;
    bool answered = false;
    connect(&request, &VersionRequest::finished, &loop, [&](bool ok, const VersionAnswer& a) {
        answered = ok;
        *answer = a;
        loop.quit();
    });
    request.start(url);
    loop.exec();
    if (error)
        *error = request.errorText();
    return answered;
}
