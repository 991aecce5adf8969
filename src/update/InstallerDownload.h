#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// GETs the installer into its file without blocking. The progress signals stand for the
// receiving direction only: workBegin with the expected byte count (0 when unknown), work with
// the bytes so far, workEnd when the transfer is over (also after a failure).
class InstallerDownload : public QObject {
    Q_OBJECT
public:
    explicit InstallerDownload(QObject* parent = nullptr);
    ~InstallerDownload() override;

    // The slowest line a shop may have: the download of size bytes gets this long in all, at
    // least 64 KiB/s plus 30 s.
    static qint64 DeadlineMs(qint64 size);

    // Creates the file and starts the GET; false (nothing started) when the file cannot be made.
    // A download that is not https fails at once. One that grows past maxBytes (the announced
    // size; negative: no bound) is stopped there and fails, as one not over within deadlineMs
    // (negative: none). A failed download leaves no file.
    bool start(const QUrl& url, const QString& path, qint64 maxBytes = -1, qint64 deadlineMs = -1);
    bool isRunning() const { return !reply.isNull() || starting; }
    // Stops a running download without any signal and removes its file; the file of a
    // download that has ended stays. Destroying the object does the same.
    void cancel();
    QString errorText() const { return FError; }
    // The file of the last download.
    QString path() const { return filePath; }
    // The last download failed by growing past its bound: not the installer announced.
    bool overSize() const { return FOverSize; }
    bool missedDeadline() const { return FMissed; }

signals:
    void workBegin(qint64 expected);
    void work(qint64 received);
    void workEnd();
    // The file is closed; ok when every byte of a 2xx answer arrived and was written.
    void finished(bool ok);

private:
    void receive();
    void done();
    void finish(bool ok);
    void stopOverLimit(qint64 size);

    QNetworkAccessManager* manager;
    QPointer<QNetworkReply> reply;
    QTimer* deadline;
    QFile file;
    // The file is opened by descriptor: it has no name of its own.
    QString filePath;
    QString FError;
    qint64 limit = -1;
    qint64 written = 0;
    bool FOverSize = false;
    bool FMissed = false;
    bool begun = false;
    bool writeFailed = false;
    bool starting = false;
};
