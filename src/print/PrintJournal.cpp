/*
 * Remembers printed events as pairs of token and status, in memory for lookups and in a
 * tab-separated file for the next run. Load() fills the list of records and the key set built from
 * it; Add() and Remove() change both before the disk, so Contains() is right even when a write
 * fails. Appends and rewrites go through one place that turns from the main file to the spare
 * after the first failure, and stays there until Load() runs again.
 */
#include "print/PrintJournal.h"

#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {
// "1", token, status, type, copies, time (UTC, ISO 8601); fields percent-encoded.
constexpr char kVersion[] = "1";

// Tabs and line ends are encoded too, so no field can break the line format: a tab in a token is
// written as %09.
QByteArray field(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

QString unfield(const QByteArray& text) {
    return QUrl::fromPercentEncoding(text);
}

// The line end goes last, because readFile() takes a line without one as cut short. ISODate has
// whole seconds, so a reloaded time has lost its milliseconds.
QByteArray line(const TPrintJournal::Record& r) {
    return QByteArray(kVersion) + '\t' + field(r.token) + '\t' + field(r.status) + '\t' +
           field(r.type) + '\t' + QByteArray::number(r.copies) + '\t' +
           r.at.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
}

bool parse(const QByteArray& text, TPrintJournal::Record* r) {
    const QList<QByteArray> f = text.split('\t');
    if (f.size() != 6 || f[0] != kVersion || f[1].isEmpty())
        return false;
    bool ok = false;
    r->token = unfield(f[1]);
    r->status = unfield(f[2]);
    r->type = unfield(f[3]);
    r->copies = f[4].toInt(&ok);
    r->at = QDateTime::fromString(QString::fromLatin1(f[5]), Qt::ISODate);
    return ok && r->at.isValid();
}
} // namespace

QString TPrintJournal::UnwritableNotice() {
    return QStringLiteral("데이터 폴더에 기록할 수 없습니다. 디스크 공간과 권한을 확인하세요.");
}

TPrintJournal::TPrintJournal(const QString& path, const QString& sparePath)
    : path(path), sparePath(sparePath) {}

// The separator keeps apart pairs that would otherwise join to the same text, such as "ab" with
// "c" and "a" with "bc".
QString TPrintJournal::key(const QString& token, const QString& status) {
    return token + QLatin1Char('\n') + status;
}

void TPrintJournal::Load() {
    records.clear();
    known.clear();
    mainUsable = true;
    int bad = 0;
    bool torn = false;
    if (QFileInfo(path).isDir() || !readFile(path, &bad, &torn)) {
        giveUpMainFile(QStringLiteral("cannot read ") + path);
        bad = 0;
        torn = false;
    }
    // Must come before the rewrite below, which replaces the file without the unreadable lines.
    if (bad > 0)
        keepDamagedCopy();
    if (torn)
        TDebugWindow::Add(QStringLiteral("PrintJournal : a last line cut short is dropped"));
    const bool spare = !sparePath.isEmpty() && QFileInfo::exists(sparePath);
    if (spare) {
        int spareBad = 0;
        bool spareTorn = false;
        if (!readFile(sparePath, &spareBad, &spareTorn))
            TErrorManager::LogAndTrace(QStringLiteral("PrintJournal err : cannot read ") +
                                       sparePath);
        // The spare's records join the journal's in time order, each event once.
        QList<Record> merged;
        // The journal was read first, so of two records with one key the journal's is kept, not
        // the spare's.
        QSet<QString> seen;
        for (const Record& r : std::as_const(records))
            if (!seen.contains(key(r.token, r.status))) {
                seen.insert(key(r.token, r.status));
                merged << r;
            }
        // dropOld() cuts from the front, so the oldest must stand first.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const Record& a, const Record& b) { return a.at < b.at; });
        records = merged;
    }
    reindex();
    const bool compacted = dropOld();
    // A clean load writes nothing. A torn end needs the rewrite, or the next append would join the
    // fragment. rewrite() also succeeds when only the spare took the records, hence the test of
    // mainUsable before the spare is removed.
    if (!(spare || bad > 0 || torn || compacted))
        return;
    // Once the journal holds them, the spare's records are not needed there any more.
    if (rewrite() && spare && mainUsable)
        QFile::remove(sparePath);
}

bool TPrintJournal::readFile(const QString& file, int* bad, bool* torn) {
    QFile f(file);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    f.close();
    // split() gives at least one piece even for an empty file, so takeLast() has something to
    // take. Two full lines give three pieces, the last one empty.
    QList<QByteArray> lines = all.split('\n');
    // The piece after the last line end: empty, or a line a crash cut short.
    *torn = !lines.takeLast().isEmpty();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Record r;
        if (!parse(lines.at(i), &r)) {
            ++*bad;
            TErrorManager::LogAndTrace(
                QStringLiteral("PrintJournal err : line %1 of %2 unreadable, skipped")
                    .arg(i + 1)
                    .arg(QFileInfo(file).fileName()));
            continue;
        }
        records << r;
    }
    return true;
}

void TPrintJournal::keepDamagedCopy() {
    const QString copy = path + QStringLiteral(".damaged-") +
                         IClock::instance()->now().toString(QStringLiteral("yyyyMMddHHmmss"));
    if (QFileInfo::exists(copy) || QFile::copy(path, copy))
        TErrorManager::LogAndTrace(QStringLiteral("PrintJournal : the damaged file is kept as ") +
                                   QFileInfo(copy).fileName());
    else
        TErrorManager::LogAndTrace(
            QStringLiteral("PrintJournal err : cannot keep the damaged file as ") + copy);
}

void TPrintJournal::giveUpMainFile(const QString& why) {
    mainUsable = false;
    TErrorManager::LogAndTrace(
        QStringLiteral("PrintJournal err : ") + why +
        (sparePath.isEmpty() ? QString() : QStringLiteral(", records go to ") + sparePath));
    if (noticeShown)
        return;
    noticeShown = true;
    std::fprintf(stderr, "%s\n", UnwritableNotice().toLocal8Bit().constData());
    std::fflush(stderr);
    ShowNotice(UnwritableNotice());
}

bool TPrintJournal::Contains(const QString& token, const QString& status) const {
    return known.contains(key(token, status));
}

bool TPrintJournal::Add(const Record& record) {
    known.insert(key(record.token, record.status));
    records << record;
    // With 10,001 records dropOld() has at least one to drop, so the whole file is rewritten with
    // the new record in it and no append is needed.
    if (records.size() > kMaxRecords) {
        compactIfDue();
        return true;
    }
    return write([&](const QString& file) { return append(file, record); });
}

bool TPrintJournal::Remove(const QString& token, const QString& status) {
    const QString k = key(token, status);
    if (!known.remove(k))
        return true;
    records.removeIf([&](const Record& r) { return key(r.token, r.status) == k; });
    return rewrite();
}

bool TPrintJournal::write(const std::function<bool(const QString&)>& writeFile) {
    if (mainUsable) {
        if (writeFile(path))
            return true;
        // A line the disk half took would spoil the next: the journal is left for this run.
        giveUpMainFile(QStringLiteral("cannot write ") + path);
    }
    // The spare gets the same operation: an append puts just the new record there, for Load() to
    // merge later, while a rewrite puts the whole list.
    return !sparePath.isEmpty() && writeFile(sparePath);
}

bool TPrintJournal::append(const QString& file, const Record& record) {
    QFile f(file);
    const QByteArray data = line(record);
    // flush() only hands the data to the system; fsync() waits for the disk, so that the record
    // outlasts a power cut.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(data) != data.size() ||
        !f.flush() || ::fsync(f.handle()) != 0) {
        TErrorManager::LogAndTrace(QStringLiteral("PrintJournal err : cannot write ") + file +
                                   QStringLiteral(": ") + f.errorString());
        return false;
    }
    return true;
}

void TPrintJournal::reindex() {
    known.clear();
    for (const Record& r : std::as_const(records))
        known.insert(key(r.token, r.status));
}

bool TPrintJournal::dropOld() {
    const QDateTime oldest = IClock::instance()->now().addDays(-kKeepDays);
    // The count limit comes first: 10,003 records give a drop of 3. The loop then goes on past
    // records older than seven days and stops at the first younger one.
    qsizetype drop = qMax<qsizetype>(0, records.size() - kMaxRecords);
    while (drop < records.size() && records.at(drop).at < oldest)
        ++drop;
    if (drop == 0)
        return false;
    records.remove(0, drop);
    // Rebuilding the set, rather than removing single keys, keeps a key that a later record still
    // has.
    reindex();
    return true;
}

void TPrintJournal::compactIfDue() {
    if (dropOld())
        rewrite();
}

bool TPrintJournal::rewrite() {
    return write([this](const QString& file) { return rewriteFile(file); });
}

bool TPrintJournal::rewriteFile(const QString& file) {
    // A new file in place by rename, so a crash leaves the old one or the new one whole.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        TErrorManager::LogAndTrace(QStringLiteral("PrintJournal err : cannot write ") + file +
                                   QStringLiteral(": ") + f.errorString());
        return false;
    }
    // The results of write() need no check here: QSaveFile remembers a failed one, and commit()
    // then returns false and leaves the old file in place.
    for (const Record& r : std::as_const(records))
        f.write(line(r));
    if (!f.commit()) {
        TErrorManager::LogAndTrace(QStringLiteral("PrintJournal err : cannot write ") + file +
                                   QStringLiteral(": ") + f.errorString());
        return false;
    }
    return true;
}
