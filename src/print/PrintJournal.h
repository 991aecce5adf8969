#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// The receipts that were printed, so that an event the service sends again never prints twice:
// one line per printed event, appended and synced to disk once its first copy is out. Records
// older than a week, and all but the newest 10,000, are dropped when the file is compacted.
// While the journal in the data folder cannot be read or written, records go to a spare
// journal of the same form (in the runtime folder); both are read at start.
class TPrintJournal {
public:
    static constexpr int kKeepDays = 7;
    static constexpr int kMaxRecords = 10000;

    struct Record {
        QString token;
        QString status;
        QString type;
        int copies = 0;
        QDateTime at;
    };

    // The shop is told once per run when the data folder refuses the journal.
    static QString UnwritableNotice();

    explicit TPrintJournal(const QString& path, const QString& sparePath = QString());

    // Reads the journal and the spare. A line that cannot be read is skipped and logged with
    // its number; the file is then rewritten without it, the original kept once beside it as
    // "printed.log.damaged-<time>". A last line cut short by a crash is dropped. Records of the
    // spare move into the journal once it can be written again.
    void Load();
    bool Contains(const QString& token, const QString& status) const;
    // Appends and syncs the record, to the spare once the journal refused it; false (logged)
    // when neither took it, the record is then still known until the program ends.
    bool Add(const Record& record);
    // Takes back the record of an event that did not print after all (a spooler job that
    // ended without printing), so that it prints when it comes again. False (logged) when the
    // file could not be written; it is forgotten for this run all the same.
    bool Remove(const QString& token, const QString& status);
    int Size() const { return int(records.size()); }
    QString Path() const { return path; }
    QString SparePath() const { return sparePath; }
    // Whether the journal in the data folder is in use (not given up for the spare).
    bool UsesMainFile() const { return mainUsable; }

private:
    static QString key(const QString& token, const QString& status);
    // Reads one file into the records; false when it exists but cannot be read. *bad counts
    // the lines skipped, *torn a last line cut short.
    bool readFile(const QString& file, int* bad, bool* torn);
    // Writes with writeFile to the journal, to the spare once the journal refused it.
    bool write(const std::function<bool(const QString&)>& writeFile);
    bool append(const QString& file, const Record& record);
    bool rewrite();
    bool rewriteFile(const QString& file);
    void keepDamagedCopy();
    void giveUpMainFile(const QString& why);
    // Drops records past the week and the count; true when any went.
    bool dropOld();
    void compactIfDue();
    void reindex();

    QString path;
    QString sparePath;
    QList<Record> records;
    QSet<QString> known;
    bool mainUsable = true;
    bool noticeShown = false;
};
