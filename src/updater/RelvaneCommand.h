#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Relvane's command line: program name, program file and an optional passed argument.
struct RelvaneCommand {
    QString programName;
    QString programFile;
    QString passed;

    static RelvaneCommand FromArguments(const QStringList& arguments);
    // Both names present, and each a plain name that cannot step into another folder.
    bool isComplete() const;
};

// Everything Relvane touches, derived from its command line and its own folder.
struct RelvanePlaces {
    QString dataFolder;
    QString versionFile;
    QUrl versionAddress;
    // The installer's file name; each download makes a private folder for it.
    QString installerName;
    QString programToStart;

    static RelvanePlaces For(const RelvaneCommand& command, const QString& updaterFolder);
    // Dorvik2 shares the published versions of Dorvik.
    static QString VersionName(const QString& programName);
};
