#include "print/PrintJournal.h"

#include "platform/IClock.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <unistd.h>

namespace {
// "1", token, status, type, copies, time (UTC, ISO 8601); fields percent-encoded.
constexpr char kVersion[] = "1";

QByteArray field(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

QString unfield(const QByteArray& text) {
    return QUrl::fromPercentEncoding(text);
}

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

void logBoth(const QString& text) {
    TDebugWindow::Add(text);
    TErrorManager::Log(text);
}
} // namespace

TPrintJournal::TPrintJournal(const QString& path) : path(path) {}

QString TPrintJournal::key(const QString& token, const QString& status) {
    return token + QLatin1Char('\n') + status;
}

void TPrintJournal::Load() {
    records.clear();
    known.clear();
    QFile f(path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        logBoth(QStringLiteral("PrintJournal err : cannot read ") + path);
        return;
    }
    const QByteArray all = f.readAll();
    f.close();
    QList<QByteArray> lines = all.split('\n');
    // The piece after the last line end: empty, or a line a crash cut short.
    const bool torn = !lines.takeLast().isEmpty();
    for (const QByteArray& l : std::as_const(lines)) {
        Record r;
        if (!parse(l, &r)) {
            const QString aside =
                path + QStringLiteral(".corrupt-") +
                IClock::instance()->now().toString(QStringLiteral("yyyyMMddHHmmss"));
            QFile::remove(aside);
            QFile::rename(path, aside);
            logBoth(QStringLiteral("PrintJournal err : unreadable, set aside as ") +
                    QFileInfo(aside).fileName());
            records.clear();
            known.clear();
            return;
        }
        known.insert(key(r.token, r.status));
        records << r;
    }
    if (torn)
        TDebugWindow::Add(QStringLiteral("PrintJournal : a last line cut short is dropped"));
    const qsizetype before = records.size();
    compactIfDue();
    if (torn && records.size() == before)
        rewrite();
}

bool TPrintJournal::Contains(const QString& token, const QString& status) const {
    return known.contains(key(token, status));
}

bool TPrintJournal::Add(const Record& record) {
    known.insert(key(record.token, record.status));
    records << record;
    if (records.size() > kMaxRecords) {
        compactIfDue();
        return true;
    }
    QFile f(path);
    const QByteArray data = line(record);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(data) != data.size() ||
        !f.flush() || ::fsync(f.handle()) != 0) {
        logBoth(QStringLiteral("PrintJournal err : cannot write ") + path + QStringLiteral(": ") +
                f.errorString());
        return false;
    }
    return true;
}

void TPrintJournal::compactIfDue() {
    const QDateTime oldest = IClock::instance()->now().addDays(-kKeepDays);
    qsizetype drop = qMax<qsizetype>(0, records.size() - kMaxRecords);
    while (drop < records.size() && records.at(drop).at < oldest)
        ++drop;
    if (drop == 0)
        return;
    records.remove(0, drop);
    known.clear();
    for (const Record& r : std::as_const(records))
        known.insert(key(r.token, r.status));
    rewrite();
}

bool TPrintJournal::rewrite() {
    // A new file in place by rename, so a crash leaves the old one or the new one whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        logBoth(QStringLiteral("PrintJournal err : cannot write ") + path);
        return false;
    }
    for (const Record& r : std::as_const(records))
        f.write(line(r));
    if (!f.commit()) {
        logBoth(QStringLiteral("PrintJournal err : cannot write ") + path + QStringLiteral(": ") +
                f.errorString());
        return false;
    }
    return true;
}
