#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The update host's version answer: name=value lines (Version, Download, Hash, FileSize,
// ExecOption, and the release manifest's Product, Sha512, Serial, Rollout, Expires, Rollback
// and Signature). A name is the text before the first "=", matched in any case; the
// value is the rest of the line, unchanged. The first line of a name counts.
class VersionAnswer {
public:
    VersionAnswer() = default;
    static VersionAnswer FromText(const QString& text);

    // The answer had no text at all.
    bool isEmpty() const { return FLines.isEmpty(); }
    // Empty text for a name that no line carries.
    QString Value(const QString& name) const;
    const QStringList& lines() const { return FLines; }
    // The update host's time when it answered (its Date header); invalid when unknown.
    QDateTime hostTime() const { return FHostTime; }
    void setHostTime(const QDateTime& time) { FHostTime = time; }

private:
    QStringList FLines;
    QDateTime FHostTime;
};
