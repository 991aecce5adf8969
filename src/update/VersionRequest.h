#pragma once

#include "update/VersionAnswer.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The GET of a version answer, without blocking: finished() carries whether an answer came
// (status 2xx) and its lines. The whole answer must be in within its deadline: a host that
// drips its bytes keeps nobody waiting longer.
class VersionRequest : public QObject {
    Q_OBJECT
public:
    // A version answer is a few lines; anything larger is not one.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    static constexpr int kDeadlineMs = 10000;

    explicit VersionRequest(QObject* parent = nullptr);
    ~VersionRequest() override;

    // A running request is abandoned first.
    void start(const QUrl& url, int deadlineMs = kDeadlineMs);
    bool isRunning() const { return !reply.isNull(); }
    QString errorText() const { return FError; }
    // The last request was given up at its deadline.
    bool missedDeadline() const { return FMissed; }

    // Waits (running the event loop) for an answer; false when none came.
    static bool Get(const QUrl& url, VersionAnswer* answer, QString* error = nullptr);

signals:
    void finished(bool answered, const VersionAnswer& answer);

private:
    void done();

    QNetworkAccessManager* manager;
    QPointer<QNetworkReply> reply;
    QTimer* deadline;
    QString FError;
    bool FMissed = false;
};
