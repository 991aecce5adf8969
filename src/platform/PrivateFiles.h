#pragma once

#include <QString>
#include <QStringList>

// The shop's files are its user's alone: folders 0700, files 0600 (programs 0700).
namespace PrivateFiles {
// umask 077 for everything this process makes from now on.
void RestrictNewFiles();
// Takes group and other access from each path and, for a folder, everything below it.
// Symbolic links are not followed and other owners' files are left; those that cannot be
// changed go to failures. Returns how many were changed.
int Tighten(const QStringList& paths, QStringList* failures);
} // namespace PrivateFiles
