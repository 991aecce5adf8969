#include "platform/ModuleSoundPlayer.h"

#include <QObject>

#include <utility>

// The sounds play through PlaySound with the Windows desktop services; until then they are
// silent, and the first one asked says so once.
ModuleSoundPlayer::ModuleSoundPlayer(QString moduleFile, LogFn log)
    : FModuleFile(std::move(moduleFile)), FLog(std::move(log)) {}

ModuleSoundPlayer::~ModuleSoundPlayer() = default;

QString ModuleSoundPlayer::BesideProgram() {
    return {};
}

void ModuleSoundPlayer::playOnce(const QString& file) {
    ask(Asked::Once, file);
}

void ModuleSoundPlayer::playLoop(const QString& file) {
    ask(Asked::Loop, file);
}

void ModuleSoundPlayer::stop() {}

void ModuleSoundPlayer::ask(Asked, const QString&) {
    if (FState == State::Failed)
        return;
    FState = State::Failed;
    if (FLog)
        FLog(QStringLiteral("sounds are not available yet on Windows: the notification sounds "
                            "stay silent"));
}

void ModuleSoundPlayer::startLoading() {}

void ModuleSoundPlayer::loaded(void*, const QString&) {}
