/*
 * Prints a short message to standard error and drops those that arrive within the next sixty
 * seconds. One mutex guards the timer and the count, so calls from several threads take turns.
 */
#include "support/WriteFailureNote.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace {
constexpr qint64 kQuietMs = 60 * 1000;

struct NoteState {
    QMutex mutex;
    QElapsedTimer sinceLast;
    int written = 0;
};

NoteState& state() {
    static NoteState s;
    return s;
}
} // namespace

namespace WriteFailureNote {
void Note(const QString& what) {
    NoteState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.sinceLast.isValid() && s.sinceLast.elapsed() < kQuietMs)
        return;
    // Restarted only when a note is written, so dropped calls do not prolong the silence: calls at
    // 0 s, 59 s and 61 s print the first and the third.
    s.sinceLast.start();
    ++s.written;
    std::fprintf(stderr, "BrivantaOrder: %s (further write failures are not noted for a minute)\n",
                 what.toLocal8Bit().constData());
    std::fflush(stderr);
}

int NotesWritten() {
    NoteState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.written;
}
} // namespace WriteFailureNote
