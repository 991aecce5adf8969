#pragma once

class QSqlDatabase;

// Moves the ledger's write-ahead log into its database, on the ledger's own thread. The
// checkpoint is the one step that waits for the disk (it syncs the log and the database); left to
// SQLite it would run inside an order's commit, once every thousand pages.
class TLedgerCheckpoint {
public:
    // Commits between two checkpoints at most: a few hundred pages of log.
    static constexpr int kCommitsPerCheckpoint = 200;
    // Prune or vacuum steps between two checkpoints.
    static constexpr int kStepsPerCheckpoint = 20;

    // Moves what it can without waiting for a reader or a writer.
    static bool Passive(const QSqlDatabase& db);
    // Moves the whole log, syncs the database and empties the log; false when a reader or a
    // writer elsewhere kept it from the end (what was moved stays moved).
    static bool Truncate(const QSqlDatabase& db);
};
