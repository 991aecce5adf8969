#pragma once

#include <QString>

// The error log (one file a day in the log folder, "hh:mm:ss >> text" lines) and the
// exception report post. One instance per process, made by UseErrorManager; before that,
// Log and Send do nothing.
class TErrorManager {
public:
    static void UseErrorManager();
    // Appends one entry. A day's file that cannot be written loses the entry and never stops
    // the caller (WriteFailureNote).
    static void Log(const QString& Msg);
    // Log, with the same line in the debug window.
    static void LogAndTrace(const QString& Msg);
    // Posts the report form; on success logs "[SendError]". A failed post leaves no trace.
    static void Send(const QString& Msg);

    static bool Exists();
    // The log folder (ending in "/") and the package name.
    static QString Path();
    static QString AppName();

    // Overrides the log folder (tests).
    static void SetPath(const QString& path);
    // Drops the instance (tests).
    static void Reset();

    // The five form fields, in order, for a report text.
    static QList<QPair<QString, QString>> ReportFields(const QString& Msg);
};
