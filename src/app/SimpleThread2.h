#pragma once

#include <QString>
#include <QThread>

class IRunnable;

// A worker that repeats RunThreadBegin (worker) and RunThread (UI thread, synchronously)
// until it is asked to end. It does not free itself.
class TSimpleThread : public QThread {
    Q_OBJECT
public:
    TSimpleThread(IRunnable* runnable, QString name);
    ~TSimpleThread() override;

    IRunnable* FRunnable;
    QString FThreadName;

protected:
    void run() override;
};
