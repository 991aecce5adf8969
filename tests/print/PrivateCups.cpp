#include "PrivateCups.h"

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cups/cups.h>
#include <sys/prctl.h>

namespace {
const char* kBackend = R"(#!/bin/sh
# Test backend: appends the job to the file named in the device URI.
[ $# -eq 0 ] && { echo 'direct capture "Unknown" "Capture"'; exit 0; }
out="${DEVICE_URI#*:}"
case "$out" in /*) ;; *) out="${CAPTURE_DIR}/other.bin" ;; esac
# A capture file that cannot be written fails the job (CUPS_BACKEND_FAILED).
if [ -n "$6" ]; then cat "$6" >> "$out" || exit 1; else cat >> "$out" || exit 1; fi
)";
}

PrivateCups::PrivateCups(const QString& dir) : FDir(dir) {}

PrivateCups::~PrivateCups() {
    stop();
}

bool PrivateCups::start() {
    const QString cupsd =
        QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    if (cupsd.isEmpty()) {
        FWhy = QStringLiteral("cupsd is not installed");
        return false;
    }
    for (const char* sub : {"root", "bin/backend", "bin/filter", "bin/daemon", "spool", "cache",
                            "state", "tmp", "log", "out"})
        QDir().mkpath(FDir + QLatin1Char('/') + QLatin1String(sub));
    QFile::link(QStringLiteral("/usr/lib/cups/daemon/cups-exec"),
                FDir + QStringLiteral("/bin/daemon/cups-exec"));
    // Backends with no permissions for others run as root, so they can write the capture files.
    for (const char* scheme : {"capture", "usb", "serial", "parallel", "socket"}) {
        const QString path = FDir + QStringLiteral("/bin/backend/") + QLatin1String(scheme);
        TestUtil::writeFile(path,
                            QByteArray(kBackend).replace("${CAPTURE_DIR}", FDir.toUtf8() + "/out"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString files =
        QStringLiteral("ServerRoot %1/root\nServerBin %1/bin\nRequestRoot %1/spool\n"
                       "CacheDir %1/cache\nStateDir %1/state\nTempDir %1/tmp\n"
                       "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                       "PageLog %1/log/page_log\n")
            .arg(FDir);
    const QString conf =
        QStringLiteral("Listen %1/cups.sock\nDefaultAuthType None\nLogLevel warn\nBrowsing Off\n"
                       "WebInterface No\nMaxJobs 0\nPreserveJobHistory Yes\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                       "  </Limit>\n</Policy>\n")
            .arg(FDir);
    TestUtil::writeFile(FDir + QStringLiteral("/root/cups-files.conf"), files.toUtf8());
    TestUtil::writeFile(FDir + QStringLiteral("/root/cupsd.conf"), conf.toUtf8());
    qputenv("CUPS_SERVER", (FDir + QStringLiteral("/cups.sock")).toUtf8());

    FDaemon.setProgram(cupsd);
    FDaemon.setArguments({QStringLiteral("-f"), QStringLiteral("-c"),
                          FDir + QStringLiteral("/root/cupsd.conf"), QStringLiteral("-s"),
                          FDir + QStringLiteral("/root/cups-files.conf")});
    FDaemon.setProcessChannelMode(QProcess::MergedChannels);
    // The daemon ends with the test program, even when that crashes.
    FDaemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    FDaemon.start();
    if (!FDaemon.waitForStarted(5000)) {
        FWhy = QStringLiteral("cupsd does not start: ") + FDaemon.errorString();
        return false;
    }
    for (int i = 0; i < 100; ++i) {
        if (FDaemon.state() != QProcess::Running) {
            FWhy =
                QStringLiteral("cupsd ended: ") + QString::fromLocal8Bit(FDaemon.readAll()) +
                QString::fromLocal8Bit(TestUtil::readFile(FDir + QStringLiteral("/log/error_log")));
            return false;
        }
        if (answers())
            return true;
        QThread::msleep(50);
    }
    FWhy = QStringLiteral("cupsd does not answer");
    return false;
}

void PrivateCups::stop() {
    if (FDaemon.state() == QProcess::NotRunning)
        return;
    FDaemon.terminate();
    if (!FDaemon.waitForFinished(10000)) {
        FDaemon.kill();
        FDaemon.waitForFinished(5000);
    }
}

bool PrivateCups::answers() const {
    http_t* http = httpConnect2((FDir + QStringLiteral("/cups.sock")).toUtf8().constData(), 0,
                                nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
    if (!http)
        return false;
    httpClose(http);
    return true;
}

bool PrivateCups::addQueue(const QString& name, const QString& deviceUri) {
    return run(QStringLiteral("lpadmin"),
               {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), deviceUri,
                QStringLiteral("-m"), QStringLiteral("raw")});
}

QStringList PrivateCups::jobTitles(const QString& queue) {
    QStringList titles;
    http_t* http = httpConnect2((FDir + QStringLiteral("/cups.sock")).toUtf8().constData(), 0,
                                nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http)
        return titles;
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(http, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < n; ++i)
        titles << QString::fromUtf8(jobs[i].title);
    cupsFreeJobs(n, jobs);
    httpClose(http);
    return titles;
}

bool PrivateCups::run(const QString& program, const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
