#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

// The receipts that were printed, so that an event the service sends again never prints twice:
// one line per printed event, appended and synced to disk once its first copy is out. Records
// older than a week, and all but the newest 10,000, are dropped when the file is compacted.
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

    explicit TPrintJournal(const QString& path);

    // Reads the file. A file with a line that cannot be read is set aside under another name
    // and a fresh one begun, with a line in the error log; a last line cut short by a crash is
    // dropped.
    void Load();
    bool Contains(const QString& token, const QString& status) const;
    // Appends and syncs the record; false (logged) when the disk refused it, the record is
    // then still known until the program ends.
    bool Add(const Record& record);
    int Size() const { return int(records.size()); }
    QString Path() const { return path; }

private:
    static QString key(const QString& token, const QString& status);
    bool rewrite();
    void compactIfDue();

    QString path;
    QList<Record> records;
    QSet<QString> known;
};
