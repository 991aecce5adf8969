#pragma once

#include <QString>

// The error log, the trace file and report copies are written on the side of the real work:
// when such a write fails (a full or read-only disk), the failure is dropped so that no order,
// print or sign-in waits on it, and a note goes to standard error at most once a minute.
namespace WriteFailureNote {
void Note(const QString& what);
// Notes written to standard error so far.
int NotesWritten();
} // namespace WriteFailureNote
