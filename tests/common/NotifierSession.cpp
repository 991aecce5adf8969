/*
 * Starts notifier copies in a temporary folder and ends them by looking up the processes that use
 * it.
 */
#include "common/NotifierSession.h"

#include "common/TestUtil.h"

#include <QDir>

#include <csignal>

// env is built from root, so root must stay declared first.
NotifierSession::NotifierSession(const QString& name)
    : root(TestUtil::makeTempDir(name)), env(TestUtil::sessionEnvironment(root)),
      program(TestUtil::binary("src/app/BrivantaOrder")) {}

NotifierSession::~NotifierSession() {
    for (qint64 pid : copies())
        ::kill(pid_t(pid), SIGTERM);
    TestUtil::waitFor([&] { return copies().isEmpty(); }, 10000);
    for (qint64 pid : copies())
        ::kill(pid_t(pid), SIGKILL);
    // Lets QProcess collect its own children before the folder goes.
    for (auto& p : started)
        p->waitForFinished(5000);
    QDir(root).removeRecursively();
}

// The session owns the returned process; the pointer stays valid until the session ends.
QProcess* NotifierSession::start() {
    started.push_back(std::make_unique<QProcess>());
    QProcess* p = started.back().get();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, {});
    p->waitForStarted();
    return p;
}

QList<qint64> NotifierSession::copies() const {
    return TestUtil::runningCopies(program, root);
}
