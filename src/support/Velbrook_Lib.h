#pragma once

#include <QString>
#include <QStringList>

// The maker's general helpers.
namespace Velbrook_Lib {
QString FormatPhone(const QString& text);
QString DigitsOnly(const QString& text);
QStringList SplitByLength(const QString& text, int n);
QString PadRight(const QString& text, int width);
QString GetToken(const QString& delimiter, const QString& text, int index);
bool InList(const QString& text, const QStringList& values);
// Creates the folder and every missing parent; only absolute paths are handled.
bool ForceDirs(const QString& path);
// Deletes the files (not folders) matching mask that are older than days; 0 days deletes all.
// Returns the number of deletions tried.
int DeleteOldFiles(const QString& folder, int days, const QString& mask);
// 32 lower-case hex digits; raises FileCreateError when the file cannot be opened.
QString FileMD5(const QString& path);
bool IsVistaOrLater();
QString GetWindowsName();
// " Ver 1.0.3.12"
QString GetAppVersion();
QString SizeToText(double bytes);
QString FloatText2(double x);
} // namespace Velbrook_Lib
