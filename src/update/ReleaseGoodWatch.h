#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

class QTimer;

// The notifier's side of a trial: for the first five minutes after its start it looks every
// second whether it works (works() true) and then marks the new version good. Does nothing
// when no new version is on trial.
class ReleaseGoodWatch : public QObject {
    Q_OBJECT
public:
    ReleaseGoodWatch(const QString& dataFolder, const QString& programFile,
                     std::function<bool()> works, QObject* parent = nullptr);
    bool isWatching() const;

signals:
    void markedGood();

private:
    void look();

    QString FDataFolder;
    QString FProgramFile;
    std::function<bool()> FWorks;
    QDateTime FStart;
    QTimer* timer;
};
