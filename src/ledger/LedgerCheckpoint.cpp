/*
 * Runs SQLite's write-ahead log checkpoint in a passive or a truncating mode through one helper,
 * which reduces the answer to true when nothing blocked it.
 */
#include "ledger/LedgerCheckpoint.h"

#include "support/ErrorManager.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {
// The checkpoint's answer: busy, frames in the log, frames moved.
bool checkpoint(const QSqlDatabase& db, const char* sql) {
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    if (!q.exec(QLatin1String(sql))) {
        // Shared by both modes, so only the first failing statement of the process is logged.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            TErrorManager::Log(QStringLiteral("Ledger : checkpoint failed: ") +
                               q.lastError().text());
        return false;
    }
    // A row of 1, 50, 30 gives false although 30 frames were moved.
    const bool done = q.next() && q.value(0).toInt() == 0;
    q.finish();
    return done;
}
} // namespace

bool TLedgerCheckpoint::Passive(const QSqlDatabase& db) {
    return checkpoint(db, "PRAGMA wal_checkpoint(PASSIVE)");
}

bool TLedgerCheckpoint::Truncate(const QSqlDatabase& db) {
    return checkpoint(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}
