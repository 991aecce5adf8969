#pragma once

#include "platform/ISoundPlayer.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

class QObject;

// Plays the notification sounds through the sound module (brivanta-sound.so, the QSoundEffect
// player), opened with dlopen at the first sound on a thread of its own: Qt Multimedia and the
// audio libraries behind it are neither loaded at start nor resident while no order comes, and
// the caller never waits for the disk. What is asked meanwhile is played once the module is
// there. A module that cannot be opened is logged once; the sounds are then silent.
class ModuleSoundPlayer : public ISoundPlayer {
public:
    enum class State { Unloaded, Loading, Ready, Failed };
    using LogFn = std::function<void(const QString& line)>;

    // Made and used on the UI thread, whose event loop receives the loaded module.
    ModuleSoundPlayer(QString moduleFile, LogFn log);
    ~ModuleSoundPlayer() override;
    ModuleSoundPlayer(const ModuleSoundPlayer&) = delete;
    ModuleSoundPlayer& operator=(const ModuleSoundPlayer&) = delete;

    void playOnce(const QString& file) override;
    void playLoop(const QString& file) override;
    void stop() override;

    State state() const { return FState; }
    // brivanta-sound.so in the running program's folder, where the build and the installer
    // put it.
    static QString BesideProgram();

private:
    enum class Asked { Nothing, Once, Loop };
    void ask(Asked what, const QString& file);
    void startLoading();
    void loaded(void* factory, const QString& error);

    const QString FModuleFile;
    const LogFn FLog;
    State FState = State::Unloaded;
    // The sound asked for while the module loads; the last one counts.
    Asked FAsked = Asked::Nothing;
    QString FAskedFile;
    std::unique_ptr<ISoundPlayer> FPlayer;
    // Receives the loader's result on the UI thread; deleted, with a result it has not yet
    // received, only after the loader has been joined.
    std::unique_ptr<QObject> FReceiver;
    std::thread FLoader;
};
