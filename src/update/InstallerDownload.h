#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// GETs the installer into its file without blocking. The progress signals stand for the
// receiving direction only: workBegin with the expected byte count (0 when unknown), work with
// the bytes so far, workEnd when the transfer is over (also after a failure).
class InstallerDownload : public QObject {
    Q_OBJECT
public:
    explicit InstallerDownload(QObject* parent = nullptr);
    ~InstallerDownload() override;

    // Creates the file and starts the GET; false (nothing started) when the file cannot be made.
    // A download that is not https fails at once, leaving the file empty.
    bool start(const QUrl& url, const QString& path);
    bool isRunning() const { return !reply.isNull() || starting; }
    // Stops a running download without any signal and closes the file as it stands.
    void cancel();
    QString errorText() const { return FError; }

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

    QNetworkAccessManager* manager;
    QPointer<QNetworkReply> reply;
    QFile file;
    QString FError;
    bool begun = false;
    bool writeFailed = false;
    bool starting = false;
};
