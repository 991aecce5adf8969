#pragma once

#include <QString>
#include <QUrl>

// Where both update roads look: the version address, the installer's name, the notifier's
// version file.
namespace UpdatePlaces {
// https://<update host>/ver.html?name=<program> (the name percent-encoded).
QUrl VersionAddress(const QString& programName);
// <program>Setup: the installer's file name (in a private folder, InstallerFile).
QString InstallerName(const QString& programName);
// The version file of a data folder: an existing file named version.ini in any case, else
// <folder>/version.ini (the installer writes that name).
QString VersionFileIn(const QString& dataFolder);
// The notifier's installed version: section BrivantaOrder, key Version; empty when missing.
QString ReadLocalVersion();
} // namespace UpdatePlaces
