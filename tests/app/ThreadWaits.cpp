/*
 * Reads from /proc what a process's main thread waits in and how long threads were kept off a CPU;
 * the main thread's task id equals the process id.
 */
#include "ThreadWaits.h"

#include "common/TestUtil.h"

#include <QByteArray>
#include <QList>

QString ThreadWaits::UiThreadState(qint64 pid) {
    const QString task = QStringLiteral("/proc/%1/task/%1/").arg(pid);
    return QString::fromLatin1(TestUtil::readFile(task + "wchan")) + "; syscall " +
           QString::fromLatin1(TestUtil::readFile(task + "syscall")).trimmed();
}

double ThreadWaits::WaitedForCpuMs(qint64 notifierPid, qint64 serverPid) {
    double ns = 0;
    for (const QString& task :
         {QStringLiteral("/proc/%1/task/%1").arg(notifierPid),
          QStringLiteral("/proc/%1/task/%1").arg(serverPid), QStringLiteral("/proc/thread-self")}) {
        const QList<QByteArray> fields = TestUtil::readFile(task + "/schedstat").split(' ');
        // An unreadable file adds 0; 2500000 ns in all gives 2.5 ms.
        ns += fields.value(1).toDouble();
    }
    return ns / 1e6;
}
