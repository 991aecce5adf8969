#include "exc/ExceptionCapture.h"

#include "platform/CodeLocator.h"
#include "platform/CrashHandler.h"
#include "platform/ExceptionTracker.h"
#include "platform/IClock.h"
#include "platform/Paths.h"
#include "support/ErrorManager.h"
#include "support/Velbrook_Lib.h"
#include "support/uDebugWin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// The hooks' own state: the tracker calls in from any thread.
struct State {
    QMutex mutex;
    ExceptionCapture::ShopIdGetter shopId;
    QString lastShopId;
    ExceptionCapture::Sender sender;
    int notifierId = 0;
    // When each kind of report (class, message, first location) was last sent.
    QHash<QString, QDateTime> lastSent;
};

// A flood of the same failure (hundreds of junk frames) makes one report a minute; the error
// log still gets every one.
constexpr qint64 kSameReportQuietSecs = 60;
constexpr int kRememberedReports = 256;

State& state() {
    static State* s = new State;
    return *s;
}

bool onUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The getter reads the controller's fields, so it only runs on the UI thread; other threads
// use the value it gave last.
QString currentShopId() {
    State& s = state();
    ExceptionCapture::ShopIdGetter getter;
    {
        QMutexLocker lock(&s.mutex);
        if (!onUiThread() || !s.shopId)
            return s.lastShopId;
        getter = s.shopId;
    }
    const QString id = getter();
    bool changed = false;
    {
        QMutexLocker lock(&s.mutex);
        changed = id != s.lastShopId;
        s.lastShopId = id;
    }
    if (changed)
        CrashHandler::SetTag(id);
    return id;
}

// A report is posted on a thread of its own while the raising thread waits, so no other
// event runs inside the raise and the post's own failures stay out of the reports.
constexpr auto kReportWait = std::chrono::seconds(5);
// Posts still running after the wait (a host that does not answer); beyond this, reports
// are dropped instead of piling up threads.
constexpr int kMaxPostsInFlight = 4;
std::atomic<int> postsInFlight{0};

struct PostJob {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

void post(const QString& text, const ExceptionCapture::Sender& sender) {
    ExceptionTracker::SetInNotifier(true);
    try {
        if (sender)
            sender(text);
        else
            TErrorManager::Send(text);
    } catch (...) {
        // A failed post is dropped.
    }
}

void send(const QString& text) {
    ExceptionCapture::Sender sender;
    {
        QMutexLocker lock(&state().mutex);
        sender = state().sender;
    }
    if (postsInFlight.fetch_add(1) >= kMaxPostsInFlight) {
        --postsInFlight;
        return;
    }
    auto job = std::make_shared<PostJob>();
    try {
        std::thread([job, text, sender] {
            post(text, sender);
            --postsInFlight;
            std::lock_guard lock(job->mutex);
            job->done = true;
            job->finished.notify_all();
        }).detach();
    } catch (...) {
        --postsInFlight;
        return;
    }
    std::unique_lock lock(job->mutex);
    job->finished.wait_for(lock, kReportWait, [&job] { return job->done; });
}

QString logFolder() {
    const QString path = TErrorManager::Path();
    return path.isEmpty() ? Paths::LogDir() : path;
}

QString addressText(std::uintptr_t address) {
    return QString::number(qulonglong(address), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString locationText(const ExceptionLocation& loc) {
    return QStringLiteral("Module ") + quoted(loc.module) + QStringLiteral(", Procedure ") +
           quoted(loc.procedure) + QStringLiteral(", Unit ") + quoted(loc.unit) +
           QStringLiteral(", Line ") + QString::number(loc.line);
}

void report(const QString& text) {
    TDebugWindow::Add(QStringLiteral("LogException : ") + text);
    send(text);
}

// True when a report of this kind went out within the last minute; otherwise notes it as sent.
bool sentRecently(const QString& kind) {
    State& s = state();
    const QDateTime now = IClock::instance()->now();
    QMutexLocker lock(&s.mutex);
    const auto last = s.lastSent.constFind(kind);
    if (last != s.lastSent.constEnd() && last->secsTo(now) < kSameReportQuietSecs &&
        last->secsTo(now) >= 0)
        return true;
    if (s.lastSent.size() >= kRememberedReports)
        s.lastSent.removeIf([&now](const QHash<QString, QDateTime>::iterator it) {
            return it.value().secsTo(now) >= kSameReportQuietSecs;
        });
    if (s.lastSent.size() < kRememberedReports)
        s.lastSent.insert(kind, now);
    return false;
}

QString reportText(const ExceptionInfo& info, const QString& shopId,
                   const std::vector<ExceptionLocation>& frames) {
    QStringList lines;
    lines << QStringLiteral("ShopId : ") + shopId;

    QString head = QStringLiteral("Exception ") + info.className;
    if (info.hasMessage)
        head += QStringLiteral(": ") + info.message.trimmed();
    if (info.isOS)
        head += QStringLiteral(" (OS Exception)");
    lines << head;

    const ExceptionLocation where = frames.empty() ? ExceptionLocation{} : frames.front();
    lines << QStringLiteral("Exception occured at $") + addressText(info.address) +
                 QStringLiteral(" (") + locationText(where) + QLatin1Char(')');
    for (const ExceptionLocation& frame : frames)
        lines << locationText(frame);
    return lines.join(QStringLiteral("\r\n"));
}
} // namespace

void ExceptionCapture::Initialize(ShopIdGetter shopId) {
    ExceptionTracker::install();
    State& s = state();
    {
        QMutexLocker lock(&s.mutex);
        s.shopId = std::move(shopId);
        s.lastSent.clear();
    }
    RefreshShopId();
    {
        QMutexLocker lock(&s.mutex);
        if (s.notifierId == 0)
            s.notifierId = ExceptionTracker::AddNotifier(&ExceptionCapture::LogException);
    }
    CrashHandler::Install(logFolder());
    // Off the start's own path: a slow report host must not hold the start.
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [] { SendCrashReports(); });
    else
        SendCrashReports();
}

void ExceptionCapture::Finalize() {
    State& s = state();
    int id = 0;
    {
        QMutexLocker lock(&s.mutex);
        id = s.notifierId;
        s.notifierId = 0;
        s.shopId = nullptr;
    }
    if (id != 0)
        ExceptionTracker::RemoveNotifier(id);
}

void ExceptionCapture::RefreshShopId() {
    State& s = state();
    ShopIdGetter getter;
    {
        QMutexLocker lock(&s.mutex);
        getter = s.shopId;
    }
    const QString id = getter ? getter() : QString();
    {
        QMutexLocker lock(&s.mutex);
        s.lastShopId = id;
    }
    CrashHandler::SetTag(id);
}

void ExceptionCapture::LogException(const ExceptionInfo& info) {
    if (IsIgnored(info.className))
        return;
    const std::vector<ExceptionLocation> frames = CodeLocator::Locate(info);
    const QString text = reportText(info, currentShopId(), frames);
    const QString kind = info.className + QLatin1Char('\n') + info.message + QLatin1Char('\n') +
                         (frames.empty() ? QString() : locationText(frames.front()));
    if (sentRecently(kind)) {
        TErrorManager::Log(QStringLiteral("[SendError] not sent, the same as one sent within "
                                          "the minute\r\n") +
                           text);
        return;
    }
    report(text);
}

void ExceptionCapture::FExceptionEvent(QObject* Sender, std::exception_ptr E) {
    // Reported when it was raised; the shop sees nothing.
    Q_UNUSED(Sender);
    Q_UNUSED(E);
}

bool ExceptionCapture::IsIgnored(const QString& className) {
    // The program's error types for the routine failures that make no report.
    static const QStringList ignored = {
        QStringLiteral("HttpReplyError"),        QStringLiteral("FileCreateError"),
        QStringLiteral("ConnectionClosedError"), QStringLiteral("ConnectTimeoutError"),
        QStringLiteral("ReadTimeoutError"),      QStringLiteral("OSError"),
        QStringLiteral("NotConnectedError"),     QStringLiteral("ConvertError"),
        QStringLiteral("NotASocketError"),
    };
    return Velbrook_Lib::InList(className, ignored);
}

QString ExceptionCapture::ReportText(const ExceptionInfo& info, const QString& shopId) {
    return reportText(info, shopId, CodeLocator::Locate(info));
}

int ExceptionCapture::SendCrashReports() {
    // Without the error manager a report would go nowhere; the files wait for a later start.
    {
        QMutexLocker lock(&state().mutex);
        if (!state().sender && !TErrorManager::Exists())
            return 0;
    }
    return CrashHandler::SendPending(
        logFolder(), [](const ExceptionInfo& info) { report(ReportText(info, info.crashTag)); },
        [](const QString& path) {
            TDebugWindow::Add(QStringLiteral("SendCrashReports : unreadable crash file ") +
                              QFileInfo(path).fileName());
        });
}

void ExceptionCapture::SetSender(Sender sender) {
    QMutexLocker lock(&state().mutex);
    state().sender = std::move(sender);
}
