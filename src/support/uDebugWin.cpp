#include "support/uDebugWin.h"

#include "platform/IClock.h"
#include "platform/Paths.h"
#include "support/WriteFailureNote.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <atomic>
#include <stdexcept>

namespace {
// The one trace channel of the process; the mutex keeps lines from threads in call order.
struct DebugState {
    QMutex mutex;
    std::atomic<bool> active{false};
    bool useFileSave = false;
    QStringList lines;
    int clears = 0;
    QString filePath;
    TDebugWindow::ViewFactory factory;
    TDebugWindow::LineListener listener;
};

DebugState& state() {
    static DebugState s;
    return s;
}

// A longer text (a large answer) shows cut with its length: laying out megabytes would stall
// the window and the file for minutes.
constexpr qsizetype kMaxLineBytes = 8 * 1024;

QString cutLong(const QString& text) {
    // No UTF-16 unit takes more than three bytes in UTF-8.
    if (text.size() * 3 <= kMaxLineBytes)
        return text;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kMaxLineBytes)
        return text;
    qsizetype end = kMaxLineBytes;
    while (end > 0 && (uchar(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.left(end)) + QStringLiteral("… (%1 bytes)").arg(utf8.size());
}

QString debugFilePath(const DebugState& s) {
    return s.filePath.isEmpty() ? Paths::AppDir() + QStringLiteral("/debug.txt") : s.filePath;
}

// Whole content, CR LF line ends, no byte-order mark; replaced as a whole. A failure loses
// the file's update, never the caller's work.
void saveFile(const QString& path, const QStringList& lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        WriteFailureNote::Note(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                               f.errorString());
        return;
    }
    QByteArray data;
    for (const QString& l : lines) {
        data += l.toUtf8();
        data += "\r\n";
    }
    if (f.write(data) != data.size() || !f.flush())
        WriteFailureNote::Note(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                               f.errorString());
}
} // namespace

void TDebugWindow::Add(const QString& Data) {
    DebugState& s = state();
    TDebugWindow::LineListener listener;
    {
        QMutexLocker lock(&s.mutex);
        if (!s.active)
            return;
        const QString time = IClock::instance()->now().toString(QStringLiteral("HH:mm:ss"));
        // A text with line breaks shows as several lines.
        const QString entry = time + QLatin1Char(' ') + cutLong(Data);
        s.lines += entry.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        if (s.useFileSave)
            saveFile(debugFilePath(s), s.lines);
        listener = s.listener;
    }
    if (listener)
        listener();
}

void TDebugWindow::UseDebugWin() {
    DebugState& s = state();
    ViewFactory factory;
    {
        QMutexLocker lock(&s.mutex);
        if (s.active)
            return;
        s.active = true;
        factory = s.factory;
    }
    if (factory)
        factory();
}

void TDebugWindow::UseFileSave() {
    DebugState& s = state();
    QMutexLocker lock(&s.mutex);
    // Through IsActive: GCC 12 takes the inlined atomic read here for a write past its end.
    s.useFileSave = s.useFileSave || IsActive();
}

QStringList TDebugWindow::Lines() {
    DebugState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.lines;
}

void TDebugWindow::Clear() {
    DebugState& s = state();
    TDebugWindow::LineListener listener;
    {
        QMutexLocker lock(&s.mutex);
        s.lines.clear();
        ++s.clears;
        listener = s.listener;
    }
    if (listener)
        listener();
}

int TDebugWindow::ClearCount() {
    DebugState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.clears;
}

bool TDebugWindow::IsActive() {
    return state().active;
}

void TDebugWindow::SetViewFactory(ViewFactory factory) {
    DebugState& s = state();
    QMutexLocker lock(&s.mutex);
    s.factory = std::move(factory);
}

void TDebugWindow::SetLineListener(LineListener listener) {
    DebugState& s = state();
    QMutexLocker lock(&s.mutex);
    s.listener = std::move(listener);
}

void TDebugWindow::SetFilePath(const QString& path) {
    DebugState& s = state();
    QMutexLocker lock(&s.mutex);
    s.filePath = path;
}

void TDebugWindow::Reset() {
    DebugState& s = state();
    QMutexLocker lock(&s.mutex);
    s.active = false;
    s.useFileSave = false;
    s.lines.clear();
    s.filePath.clear();
    s.listener = nullptr;
}
