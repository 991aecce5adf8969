/*
 * Reads members out of a JSON answer under strict rules and throws AnswerReadError as soon as one
 * is broken. Answer turns the text into the root object; the typed readers then fetch through
 * member, which rejects an absent name, and check the type before converting. Callers can
 * therefore chain readers without testing each step, and catch once around the whole reading.
 */
#include "api/JsonRead.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace {
QString quoted(const QString& name) {
    return QStringLiteral("JSONObject[\"") + name + QStringLiteral("\"]");
}

// Tells an absent member (undefined, throws) from one sent as null, which is returned for the
// caller to judge.
QJsonValue member(const QJsonObject& o, const QString& name) {
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        throw AnswerReadError(quoted(name) + QStringLiteral(" not found."));
    return v;
}

// The range test has to pass before a caller casts to qint32, since casting a double outside the
// range is undefined behaviour. NaN and infinity fail at the first test.
bool fitsInt32(double d) {
    return std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<qint32>::min() &&
           d <= std::numeric_limits<qint32>::max();
}

// Below 2^53 every whole double is exact and prints as plain digits, so 12.0 gives "12". Other
// values print with up to 17 significant digits, enough to restore the same double.
QString numberText(double d) {
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', 17);
}
} // namespace

namespace JsonRead {
QJsonObject Answer(const QString& text) {
    if (text.isEmpty())
        throw AnswerReadError(QStringLiteral("empty answer"));
    QJsonParseError error;
    // The parser works on UTF-8, so the offset in the message below counts bytes, not characters.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AnswerReadError(QStringLiteral("answer is not JSON: ") + error.errorString() +
                              QStringLiteral(" at offset ") + QString::number(error.offset));
    if (!doc.isObject())
        throw AnswerReadError(QStringLiteral("answer is not a JSON object"));
    return doc.object();
}

// Any value other than null counts, an empty array included.
bool HasErrors(const QJsonObject& answer) {
    const QJsonValue v = answer.value(QStringLiteral("errors"));
    return !v.isUndefined() && !v.isNull();
}

QJsonValue Value(const QJsonObject& o, const QString& name) {
    return member(o, name);
}

QJsonObject Object(const QJsonObject& o, const QString& name) {
    const QJsonValue v = member(o, name);
    if (!v.isObject())
        throw AnswerReadError(quoted(name) + QStringLiteral(" is not a JSONObject."));
    return v.toObject();
}

QJsonArray Array(const QJsonObject& o, const QString& name) {
    const QJsonValue v = member(o, name);
    if (!v.isArray())
        throw AnswerReadError(quoted(name) + QStringLiteral(" is not a JSONArray."));
    return v.toArray();
}

QJsonObject Entry(const QJsonArray& a, qsizetype index) {
    // An index outside the array yields an undefined value, which fails the object test and throws
    // like a wrong type.
    const QJsonValue v = a.at(index);
    if (!v.isObject())
        throw AnswerReadError(QStringLiteral("JSONArray[") + QString::number(index) +
                              QStringLiteral("] is not a JSONObject."));
    return v.toObject();
}

QString Text(const QJsonObject& o, const QString& name) {
    const QJsonValue v = member(o, name);
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return numberText(v.toDouble());
    // Only objects and arrays get here, because member has already thrown for an undefined value.
    default:
        throw AnswerReadError(quoted(name) + QStringLiteral(" is not a string."));
    }
}

QString PrintedText(const QJsonObject& o, const QString& name) {
    // Only null becomes empty text; a missing member still throws, and the string "null" stays as
    // it is.
    return member(o, name).isNull() ? QString() : Text(o, name);
}

QString Member(const QJsonObject& o, const QString& name) {
    const QJsonValue v = member(o, name);
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return Text(o, name);
}

// Accepts 12, 12.0 and " 12 "; 12.5 and the text "12.0" throw.
qint32 Int(const QJsonObject& o, const QString& name) {
    const QJsonValue v = member(o, name);
    if (v.isDouble() && fitsInt32(v.toDouble()))
        return static_cast<qint32>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint32 n = v.toString().trimmed().toInt(&ok);
        if (ok)
            return n;
    }
    throw AnswerReadError(quoted(name) + QStringLiteral(" is not an int."));
}

// Text matches in any letter case, but numbers are not taken as truth values: 1 throws.
bool Bool(const QJsonObject& o, const QString& name) {
    const QJsonValue v = member(o, name);
    if (v.isBool())
        return v.toBool();
    if (v.isString()) {
        const QString s = v.toString();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    throw AnswerReadError(quoted(name) + QStringLiteral(" is not a Boolean."));
}

qint32 Multiply(qint32 a, qint32 b, const QString& what) {
    // The product of two 32-bit values fits in 64 bits, so it can be checked before narrowing:
    // 100000 * 30000 = 3000000000 exceeds 2147483647 and throws.
    const qint64 r = qint64(a) * qint64(b);
    if (r < std::numeric_limits<qint32>::min() || r > std::numeric_limits<qint32>::max())
        throw AnswerReadError(what + QStringLiteral(" is out of range."));
    return static_cast<qint32>(r);
}

qint32 Negate(qint32 a, const QString& what) {
    // The lowest value, -2147483648, has no positive counterpart in 32 bits.
    if (a == std::numeric_limits<qint32>::min())
        throw AnswerReadError(what + QStringLiteral(" is out of range."));
    return -a;
}
} // namespace JsonRead
