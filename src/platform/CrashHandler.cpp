/*
 * Turns a fatal signal into a small text file and, on a later run, that file into an
 * ExceptionInfo. Install() fixes the file name prefix and sets the handler; SetTag() refreshes the
 * text kept for a crash. When a signal arrives, onFatalSignal() writes signal, fault address, pc,
 * tag, backtrace and memory map, then lets the default action end the process. SendPending() lists
 * such files through Pending(), parses each with Read() and passes on the result. Writer and
 * parser share the line keywords, so they have to change together.
 */
#include "platform/CrashHandler.h"

#include "platform/CrashModules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace {
// signalName() has to know each signal listed here, since Read() rejects a file whose signal has
// no name.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 128;
constexpr size_t kTagSize = 256;

// Everything the handler needs is prepared beforehand: it may not allocate or lock.
char pathPrefix[PATH_MAX];
size_t pathPrefixLength = 0;
// tagIndex names the finished slot; SetTag() fills the other one and then switches.
char tags[2][kTagSize];
std::atomic<int> tagIndex{0};
std::mutex tagMutex;
std::atomic<bool> crashing{false};
alignas(16) char alternateStack[64 * 1024];

// Async-signal-safe output: fixed buffers and write(2) only.
struct Out {
    int fd;
    void text(const char* s) const {
        size_t n = std::strlen(s);
        while (n > 0) {
            const ssize_t w = ::write(fd, s, n);
            if (w <= 0)
                return;
            s += w;
            n -= size_t(w);
        }
    }
    void hex(std::uintptr_t v) const {
        // Filled from the end, since the lowest digit comes first: 0x1f puts down f, 1, x, 0. The
        // size covers "0x", two digits a byte and the end zero.
        char buf[2 + 2 * sizeof v + 1];
        char* p = buf + sizeof buf - 1;
        *p = '\0';
        do {
            *--p = "0123456789abcdef"[v & 0xf];
            v >>= 4;
        } while (v != 0);
        *--p = 'x';
        *--p = '0';
        text(p);
    }
    void dec(long v) const {
        char buf[24];
        char* p = buf + sizeof buf - 1;
        *p = '\0';
        const bool negative = v < 0;
        // Negating as unsigned also works for the smallest long, whose positive value does not fit
        // a long.
        unsigned long u = negative ? 0ul - static_cast<unsigned long>(v) : v;
        do {
            *--p = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative)
            *--p = '-';
        text(p);
    }
};

// Where the signal struck, from the saved registers; 0 on other processors, which Read() takes as
// unknown.
std::uintptr_t programCounter(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void copyMaps(const Out& out) {
    const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0) {
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out.fd, buf + done, size_t(n - done));
            if (w <= 0)
                break;
            done += w;
        }
    }
    ::close(in);
}

void onFatalSignal(int sig, siginfo_t* si, void* context) {
    // A second thread failing meanwhile just ends the process.
    if (crashing.exchange(true)) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        // The signal is blocked while its handler runs, so the raised one takes effect on this
        // return and ends the process.
        return;
    }
    // Should the writing itself hang, the process still ends.
    ::alarm(10);

    // The prefix is shorter than PATH_MAX, so 32 more bytes hold the process number, ".txt" and
    // its end zero, the fifth byte copied below.
    char path[PATH_MAX + 32];
    std::memcpy(path, pathPrefix, pathPrefixLength);
    char pid[24];
    {
        char* p = pid + sizeof pid - 1;
        *p = '\0';
        long v = ::getpid();
        do {
            *--p = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        const size_t len = std::strlen(p);
        std::memcpy(path + pathPrefixLength, p, len);
        std::memcpy(path + pathPrefixLength + len, ".txt", 5);
    }

    // O_EXCL never overwrites an earlier report; if the file cannot be made, the process ends
    // without one.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const Out out{fd};
        out.text("BrivantaOrder crash\nsignal ");
        out.dec(sig);
        out.text("\ncode ");
        out.dec(si ? si->si_code : 0);
        out.text("\nfault ");
        out.hex(si ? std::uintptr_t(si->si_addr) : 0);
        out.text("\npc ");
        out.hex(programCounter(context));
        out.text("\ntag ");
        out.text(tags[tagIndex.load()]);
        out.text("\n");
        void* frames[kMaxFrames];
        const int n = ::backtrace(frames, kMaxFrames);
        for (int i = 0; i < n; ++i) {
            out.text("frame ");
            out.hex(std::uintptr_t(frames[i]));
            out.text("\n");
        }
        // Last, so that a copy that breaks off costs none of the lines above.
        out.text("maps\n");
        copyMaps(out);
        ::close(fd);
    }

    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return nullptr;
    }
}

QString hexText(std::uintptr_t v) {
    // At least eight digits: 0x10 gives 00000010, longer addresses stay whole.
    return QString::number(qulonglong(v), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString signalMessage(int sig, std::uintptr_t fault) {
    switch (sig) {
    case SIGSEGV:
        return QStringLiteral("Segmentation fault accessing address ") + hexText(fault);
    case SIGBUS:
        return QStringLiteral("Bus error accessing address ") + hexText(fault);
    case SIGFPE:
        return QStringLiteral("Arithmetic error");
    default:
        return QStringLiteral("Illegal instruction");
    }
}

std::uintptr_t parseHex(const QByteArray& text, bool* ok) {
    QByteArray t = text.trimmed();
    if (t.startsWith("0x"))
        t = t.mid(2);
    return std::uintptr_t(t.toULongLong(ok, 16));
}
} // namespace

bool CrashHandler::Install(const QString& logDir) {
    QString dir = logDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    QDir().mkpath(dir);
    // The time is that of Install(), not of the crash, since formatting a date is no work for a
    // signal handler; the handler adds only the process number.
    const QByteArray prefix =
        QFile::encodeName(dir + QStringLiteral("crash-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                          QStringLiteral("-"));
    if (prefix.size() >= PATH_MAX)
        return false;
    std::memcpy(pathPrefix, prefix.constData(), size_t(prefix.size()));
    pathPrefixLength = size_t(prefix.size());

    // The first backtrace loads the unwinder, which the handler must not have to do.
    void* warm[2];
    ::backtrace(warm, 2);

    // Room to run the handler when the stack itself overflowed (this thread).
    stack_t ss{};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof alternateStack;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    bool ok = true;
    // sigaction() stands before && so that one failure does not keep the other signals from being
    // handled.
    for (int sig : kSignals)
        ok = ::sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

void CrashHandler::SetTag(const QString& tag) {
    QByteArray bytes = tag.toUtf8().left(int(kTagSize) - 1);
    // A line break in the tag would start a new line in the file, which Read() could take for a
    // frame or the maps mark.
    bytes.replace('\n', ' ').replace('\r', ' ');
    std::lock_guard lock(tagMutex);
    // With index 0 the text goes to slot 1, and the index turns to 1 only when it is complete, so
    // the handler needs no lock. The mutex keeps two callers out of the same slot.
    const int next = 1 - tagIndex.load();
    std::memcpy(tags[next], bytes.constData(), size_t(bytes.size()));
    tags[next][bytes.size()] = '\0';
    tagIndex.store(next);
}

QStringList CrashHandler::Pending(const QString& logDir) {
    QDir dir(logDir);
    const QStringList names =
        dir.entryList({QStringLiteral("crash-*.txt")}, QDir::Files, QDir::Name);
    QStringList result;
    for (const QString& name : names)
        result << dir.filePath(name);
    return result;
}

bool CrashHandler::Read(const QString& path, ExceptionInfo* info) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = f.readAll();
    // The map part starts at a line of its own; found after other lines, the index points at the
    // line break before it, hence 6 bytes to skip below and not 5.
    const int mapsAt = content.startsWith("maps\n") ? 0 : content.indexOf("\nmaps\n");
    const QByteArray head = mapsAt < 0 ? content : content.left(mapsAt);

    int sig = 0;
    std::uintptr_t fault = 0, pc = 0;
    QString tag;
    std::vector<std::uintptr_t> raw;
    for (const QByteArray& line : head.split('\n')) {
        const int space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        bool ok = false;
        if (key == "signal") {
            sig = value.trimmed().toInt(&ok);
        } else if (key == "fault") {
            fault = parseHex(value, &ok);
        } else if (key == "pc") {
            pc = parseHex(value, &ok);
        } else if (key == "tag") {
            tag = QString::fromUtf8(value);
        } else if (key == "frame") {
            const std::uintptr_t a = parseHex(value, &ok);
            if (ok && a != 0)
                raw.push_back(a);
        }
    }
    // The signal line decides whether the file is usable: cut short after it, the file still gives
    // a report, with the missing values 0 or empty.
    if (!signalName(sig))
        return false;

    ExceptionInfo result;
    result.className = QString::fromLatin1(signalName(sig));
    result.message = signalMessage(sig, fault);
    result.hasMessage = true;
    result.isOS = true;
    result.address = pc;
    result.crashTag = tag;
    // Innermost first: the faulting instruction, then the return points of its callers (the
    // handler's own frames come before it in the raw list).
    size_t at = 0;
    // For raw = handler, trampoline, pc, A, B the search stops at 2, so the result is pc, A-1,
    // B-1.
    while (at < raw.size() && raw[at] != pc)
        ++at;
    // Without the faulting instruction among them, skip the handler and the signal trampoline.
    size_t next = at < raw.size() ? at + 1 : std::min<size_t>(2, raw.size());
    if (pc != 0)
        result.frames.push_back(pc);
    // A return address is that of the instruction after the call; one byte less lies within the
    // call, so a lookup finds the calling line.
    for (size_t i = next; i < raw.size(); ++i)
        result.frames.push_back(raw[i] - 1);
    if (mapsAt >= 0)
        result.modules = std::make_shared<CrashModules>(
            CrashModules::fromMaps(content.mid(mapsAt + (mapsAt == 0 ? 5 : 6))));
    *info = std::move(result);
    return true;
}

int CrashHandler::SendPending(const QString& logDir,
                              const std::function<void(const ExceptionInfo&)>& send,
                              const std::function<void(const QString&)>& unreadable) {
    int sent = 0;
    for (const QString& path : Pending(logDir)) {
        ExceptionInfo info;
        const bool ok = Read(path, &info);
        // Gone before the post: a report that itself crashes the program is not sent again.
        QFile::remove(path);
        if (!ok) {
            // The default is an empty function, and calling that would throw.
            if (unreadable)
                unreadable(path);
            continue;
        }
        send(info);
        ++sent;
    }
    return sent;
}
