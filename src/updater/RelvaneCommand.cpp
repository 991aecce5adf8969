#include "updater/RelvaneCommand.h"

#include "platform/Paths.h"
#include "update/UpdatePlaces.h"

namespace {
bool plainName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}
} // namespace

RelvaneCommand RelvaneCommand::FromArguments(const QStringList& arguments) {
    // value() gives an empty string for an absent argument, so a short command line is caught by
    // isComplete().
    return RelvaneCommand{arguments.value(0), arguments.value(1), arguments.value(2)};
}

bool RelvaneCommand::isComplete() const {
    return plainName(programName) && plainName(programFile);
}

RelvanePlaces RelvanePlaces::For(const RelvaneCommand& command, const QString& updaterFolder) {
    RelvanePlaces p;
    p.dataFolder = Paths::AppDataDir() + QStringLiteral("/Velbrook/") + command.programName;
    p.versionFile = UpdatePlaces::VersionFileIn(p.dataFolder);
    p.versionAddress = UpdatePlaces::VersionAddress(VersionName(command.programName));
    p.installerName = UpdatePlaces::InstallerName(command.programName);
    QString folder = updaterFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    p.programToStart = folder + command.programName + QLatin1Char('/') + command.programFile;
    return p;
}

QString RelvanePlaces::VersionName(const QString& programName) {
    return programName == QLatin1String("Dorvik2") ? QStringLiteral("Dorvik") : programName;
}
