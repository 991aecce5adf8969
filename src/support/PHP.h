#pragma once

#include <QString>
#include <QStringList>

// Helpers named and behaving after the PHP functions of the same names.
namespace PHP {
QString date(const QString& format);
QString php_server(const QString& name);
QString str_replace(const QString& search, const QString& replace, const QString& subject);
QStringList explode(const QString& delimiter, const QString& text);
QString substr(const QString& text, int start, int count);
int strpos(const QString& text, const QString& needle);
qint64 filesize(const QString& path);
bool file_exists(const QString& path);
} // namespace PHP
