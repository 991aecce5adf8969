#pragma once

#include <QString>

// What the kernel says of a ping's threads, for tests that time the notifier's answers.
namespace ThreadWaits {
// What the UI thread was doing: the system call it waits in.
QString UiThreadState(qint64 pid);
// How long the threads that carry a ping (the notifier's UI thread, the X server, the calling
// thread) were ready to run but waited for a CPU, in ms (schedstat's second field). On a busy
// machine that part of a late answer is the machine's, not the notifier's: a UI thread that
// blocks or computes spends the time asleep or running instead.
double WaitedForCpuMs(qint64 notifierPid, qint64 serverPid);
} // namespace ThreadWaits
