#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A cupsd of the test's own: its own configuration and spool in a temporary folder, listening
// on a Unix socket there (CUPS_SERVER points at it), open to everyone without authentication.
// Queues print through a capture backend that appends each job file to the path of its device
// URI ("capture:/path"); usb, serial, parallel and socket URIs use the same backend. A capture
// path that cannot be written (a folder) fails the job.
class PrivateCups {
public:
    explicit PrivateCups(const QString& dir);
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Starts the daemon and waits until it answers; false (with why()) when it cannot run here.
    bool start();
    void stop();
    bool addQueue(const QString& name, const QString& deviceUri);
    // Runs one of the CUPS administration commands (lpadmin, cupsenable, ...) against it.
    bool admin(const QString& program, const QStringList& args) { return run(program, args); }
    // The titles of the queue's jobs, finished ones included, oldest first.
    QStringList jobTitles(const QString& queue);
    QString why() const { return FWhy; }
    QString dir() const { return FDir; }

private:
    bool answers() const;
    bool run(const QString& program, const QStringList& args, QString* output = nullptr);

    QString FDir;
    QString FWhy;
    QProcess FDaemon;
};
