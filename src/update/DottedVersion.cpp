/*
 * Checks dotted version texts and, once both have the right form, orders them part by part as
 * numbers.
 */
#include "update/DottedVersion.h"

#include <QList>
#include <QRegularExpression>

namespace {
QList<qulonglong> parts(const QString& version) {
    QList<qulonglong> out;
    for (const QString& p : version.split(QLatin1Char('.')))
        out << p.toULongLong();
    // 1.0.0 and 1.0 both shrink to the single part 1; a lone 0 stays.
    while (out.size() > 1 && out.last() == 0)
        out.removeLast();
    return out;
}
} // namespace

namespace DottedVersion {
bool IsValid(const QString& version) {
    // At most 18 digits a part: every part fits the number it is compared as.
    static const QRegularExpression form(QStringLiteral("^\\d{1,18}(\\.\\d{1,18})*$"));
    return form.match(version).hasMatch();
}

int Compare(const QString& a, const QString& b) {
    const bool va = IsValid(a), vb = IsValid(b);
    // An invalid a against a valid b gives 0 - 1 = -1; two invalid texts count as equal.
    if (!va || !vb)
        return int(va) - int(vb);
    const QList<qulonglong> pa = parts(a), pb = parts(b);
    for (qsizetype i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        // Past a list's end value() yields 0, so 1.0 against 1.0.1 differs at the third part, 0 <
        // 1.
        const qulonglong x = pa.value(i), y = pb.value(i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
} // namespace DottedVersion
