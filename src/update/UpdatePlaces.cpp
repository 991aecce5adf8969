/*
 * Builds the names and paths that an update needs from the program name, the data folder and the
 * build's settings. The only disk access is looking for the version file and reading it.
 */
#include "update/UpdatePlaces.h"

#include "platform/BuildSettings.h"
#include "platform/Paths.h"
#include "settings/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace UpdatePlaces {
QUrl VersionAddress(const QString& programName) {
    QUrl url(QStringLiteral("https://") + BuildSettings::updateHost() +
             QStringLiteral("/ver.html"));
    // Encoded here, so a name cannot add query items of its own.
    url.setQuery(QStringLiteral("name=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(programName)));
    return url;
}

QString InstallerName(const QString& programName) {
    return programName + QStringLiteral("Setup");
}

QString VersionFileIn(const QString& dataFolder) {
    const QString exact = dataFolder + QStringLiteral("/version.ini");
    // The exact spelling wins even when other spellings lie beside it.
    if (QFileInfo::exists(exact))
        return exact;
    // Another spelling (Version.ini) names the same file where case does not count.
    const QStringList found =
        QDir(dataFolder)
            .entryList({QStringLiteral("version.ini")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : found)
        if (name.compare(QLatin1String("version.ini"), Qt::CaseInsensitive) == 0)
            return dataFolder + QLatin1Char('/') + name;
    return exact;
}

QString ReadLocalVersion() {
    return IniFile(VersionFileIn(Paths::DataDir()))
        .ReadString(QStringLiteral("BrivantaOrder"), QStringLiteral("Version"), QString());
}
} // namespace UpdatePlaces
