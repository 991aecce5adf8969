#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <stdexcept>

// An answer of the service that cannot be read; what() is the reader's message.
struct AnswerReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
    explicit AnswerReadError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The reading rules for the service's answers: a missing member fails the reading; a null text
// member reads as the text "null"; numbers are 32-bit integers. Every reader raises
// AnswerReadError with a message naming the member.
namespace JsonRead {
// The answer as a JSON object.
QJsonObject Answer(const QString& text);
// True when the member "errors" is present and not null (the GraphQL failure convention).
bool HasErrors(const QJsonObject& answer);

// The member as it is (null included); raises only when it is missing.
QJsonValue Value(const QJsonObject& o, const QString& name);
QJsonObject Object(const QJsonObject& o, const QString& name);
QJsonArray Array(const QJsonObject& o, const QString& name);
QJsonObject Entry(const QJsonArray& a, qsizetype index);
// Texts: strings as they are, null as "null", numbers and booleans as their JSON text.
QString Text(const QJsonObject& o, const QString& name);
// Text for the receipt: a null prints as nothing, never as the word "null".
QString PrintedText(const QJsonObject& o, const QString& name);
// Text, with an object or an array read as its compact JSON text (the order events' reading).
QString Member(const QJsonObject& o, const QString& name);
// A whole number within 32 bits (also when sent as decimal text).
qint32 Int(const QJsonObject& o, const QString& name);
bool Bool(const QJsonObject& o, const QString& name);

// a * b and -a within 32 bits, or AnswerReadError.
qint32 Multiply(qint32 a, qint32 b, const QString& what);
qint32 Negate(qint32 a, const QString& what);
} // namespace JsonRead
