#include "platform/ModuleSoundPlayer.h"

#include "platform/Paths.h"
#include "platform/SoundModule.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>

#include <dlfcn.h>

#include <utility>

ModuleSoundPlayer::ModuleSoundPlayer(QString moduleFile, LogFn log)
    : FModuleFile(std::move(moduleFile)), FLog(std::move(log)),
      FReceiver(std::make_unique<QObject>()) {}

ModuleSoundPlayer::~ModuleSoundPlayer() {
    // A load under way ends first: its result is posted to FReceiver, deleted after it.
    if (FLoader.joinable())
        FLoader.join();
}

QString ModuleSoundPlayer::BesideProgram() {
    return Paths::AppDir() + QStringLiteral("/brivanta-sound.so");
}

void ModuleSoundPlayer::playOnce(const QString& file) {
    ask(Asked::Once, file);
}

void ModuleSoundPlayer::playLoop(const QString& file) {
    ask(Asked::Loop, file);
}

void ModuleSoundPlayer::stop() {
    // Nothing plays before the module is there; a sound still waiting for it is dropped.
    FAsked = Asked::Nothing;
    FAskedFile.clear();
    if (FPlayer)
        FPlayer->stop();
}

void ModuleSoundPlayer::ask(Asked what, const QString& file) {
    switch (FState) {
    case State::Ready:
        if (what == Asked::Loop)
            FPlayer->playLoop(file);
        else
            FPlayer->playOnce(file);
        return;
    case State::Failed:
        return;
    case State::Unloaded:
        startLoading();
        break;
    case State::Loading:
        break;
    }
    FAsked = what;
    FAskedFile = file;
}

void ModuleSoundPlayer::startLoading() {
    FState = State::Loading;
    // dlopen reads the module and a score of libraries from the disk, and runs their
    // initialisers: not on the UI thread. The module is never closed (Qt Multimedia keeps
    // threads and global objects), as CUPS is not.
    FLoader =
        std::thread([this, receiver = FReceiver.get(), file = QFile::encodeName(FModuleFile)] {
            void* factory = nullptr;
            QString error;
            if (void* lib = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL)) {
                factory = ::dlsym(lib, BO_SOUND_MODULE_FACTORY);
                if (!factory)
                    error = QFile::decodeName(file) +
                            QStringLiteral(" has no " BO_SOUND_MODULE_FACTORY
                                           " (a sound module of another version)");
            } else {
                error = QString::fromLocal8Bit(::dlerror());
            }
            QMetaObject::invokeMethod(
                receiver, [this, factory, error] { loaded(factory, error); }, Qt::QueuedConnection);
        });
}

void ModuleSoundPlayer::loaded(void* factory, const QString& error) {
    if (!factory) {
        FState = State::Failed;
        FAsked = Asked::Nothing;
        if (FLog)
            FLog(QStringLiteral("Sound err : cannot load the sound module: ") + error +
                 QStringLiteral("; order sounds are not heard"));
        return;
    }
    FPlayer.reset(reinterpret_cast<BoSoundPlayerFactory>(factory)());
    FState = State::Ready;
    const Asked what = std::exchange(FAsked, Asked::Nothing);
    if (what != Asked::Nothing)
        ask(what, std::exchange(FAskedFile, QString()));
}
