#pragma once

#include <QMap>
#include <QString>

// The one-field GraphQL documents the notifier sends, read strictly: an optional "mutation" or
// "query", one field with its arguments (strings with their escapes, or bare words such as ids,
// numbers and booleans) and a balanced selection. A document that is not of this form is a
// syntax error, as it would be for the real service.
struct GqlCall {
    bool ok = false;
    QString error;
    bool mutation = false;
    QString field;
    QMap<QString, QString> args;
    // The selection's text between its outer braces.
    QString selection;

    static GqlCall parse(const QString& document);
};
