#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <vector>

// One user session for the real notifier: its own XDG folders under a fresh temporary folder,
// the environment to start it with, and every copy of it that runs with these folders. The
// copies still running at the end are asked to end, then killed.
class NotifierSession {
public:
    explicit NotifierSession(const QString& name);
    ~NotifierSession();
    NotifierSession(const NotifierSession&) = delete;
    NotifierSession& operator=(const NotifierSession&) = delete;

    QString dataDir() const { return root + "/config/Velbrook/BrivantaOrder"; }
    // Starts the notifier as the desktop starts it (no arguments).
    QProcess* start();
    // Copies started by a copy are no children of ours: they are found by their folders.
    QList<qint64> copies() const;

    const QString root;
    QProcessEnvironment env;
    // The notifier of the build, or a test's stand-in that runs the same program.
    QString program;

private:
    std::vector<std::unique_ptr<QProcess>> started;
};
