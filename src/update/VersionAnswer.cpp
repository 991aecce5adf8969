/*
 * Splits an answer into lines once and searches them from the top for each value asked for.
 */
#include "update/VersionAnswer.h"

#include <QRegularExpression>

VersionAnswer VersionAnswer::FromText(const QString& text) {
    VersionAnswer answer;
    if (text.isEmpty())
        return answer;
    // The pair comes first, so "\r\n" is one break and not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    answer.FLines = text.split(breaks);
    // A final line break ends the last line; it starts no empty one.
    if (answer.FLines.size() > 1 && answer.FLines.last().isEmpty())
        answer.FLines.removeLast();
    return answer;
}

QString VersionAnswer::Value(const QString& name) const {
    for (const QString& line : FLines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The first matching name wins; "A=b=c" yields "b=c", untrimmed.
        if (QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}
