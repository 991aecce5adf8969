/*
 * Reads and writes the SET section of setting.ini and derives sound paths and the autostart
 * command from settings and folders. Functions that need the file build their own IniFile, so no
 * setting is cached here and a read sees what the last write left. Credentials pass through
 * WriteProtected and ReadProtected, while ProtectStoredCredentials converts plain ones in place.
 * Reading works before and after that conversion, because text without a known prefix is returned
 * as it stands.
 */
#include "settings/SettingsStore.h"

#include "platform/AutoStartEntry.h"
#include "platform/Paths.h"
#include "settings/IniFile.h"
#include "settings/ProtectedValue.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {
const QString Set = QStringLiteral("SET");

// setting.ini holds the shop's credentials: every write leaves it to its owner alone.
IniFile settingFile() {
    // The owner-only flag belongs to the object, not the file, so code that writes setting.ini has
    // to get its IniFile here.
    IniFile ini(Paths::SettingIni());
    ini.SetOwnerOnly(true);
    return ini;
}

// A folder name quoted inside a desktop entry's Exec: the quoting rule escapes " ` $ \ and the
// string rule escapes the backslash again; % starts a field code; line breaks would add keys.
QString quotedExecArgument(const QString& arg) {
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        switch (c.unicode()) {
        case '"':
        case '`':
        case '$':
            // Two backslashes reach the file. The string rule reduces them to one, and the quoting
            // rule then reads that one with the character as the plain character: a$b is stored as
            // a\\$b.
            out += QStringLiteral("\\\\") + c;
            break;
        case '\\':
            // One backslash becomes four, since each of the two rules halves them.
            out += QStringLiteral("\\\\\\\\");
            break;
        case '%':
            out += QStringLiteral("%%");
            break;
        case '\n':
            // Writes a backslash and the letter n, so the entry stays on one line.
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out + QLatin1Char('"');
}
} // namespace

namespace SettingsStore {
// Can also write to the file, through the printer migration below. Without withSounds the repeat
// mode and sound paths keep the values TShop starts with. A credential that cannot be opened
// arrives empty, just like one never stored.
TShop ReadShop(bool withSounds) {
    TShop shop;
    IniFile ini = settingFile();
    shop.LoginPhone = ini.ReadString(Set, QStringLiteral("LoginPhone"), QString());
    shop.LoginSmsPw = ReadProtected(QStringLiteral("LoginSmsPw"));
    shop.ShopId = ini.ReadString(Set, QStringLiteral("ShopId"), QString());
    shop.ShopIdSub = ini.ReadString(Set, QStringLiteral("ShopIdSub"), QString());
    shop.AuthCode = ReadProtected(QStringLiteral("AuthCode"));
    shop.AuthCodeSub = ReadProtected(QStringLiteral("AuthCodeSub"));
    shop.AutoLogin = ini.ReadBool(Set, QStringLiteral("AutoLogin"), false);
    shop.isAdmin = ini.ReadBool(Set, QStringLiteral("isAdmin"), true);
    shop.IconTop = ini.ReadBool(Set, QStringLiteral("IconTop"), true);
    shop.PrinterName = ini.ReadString(Set, QStringLiteral("PrinterName"), QString());

    // The earlier layout kept the serial printer port as the printer setting.
    if (shop.PrinterName.isEmpty() && ini.SectionExists(QStringLiteral("ComPort"))) {
        shop.PrinterName = ini.ReadString(QStringLiteral("ComPort"), QStringLiteral("Port"), {});
        // Storing the name ends the migration: the next read finds PrinterName filled and skips
        // this branch. If Port is empty too, the branch runs again next time.
        ini.WriteString(Set, QStringLiteral("PrinterName"), shop.PrinterName);
    }
    if (!withSounds)
        return shop;

    // Read before the three sounds, because the repeat mode decides which set of files their paths
    // name.
    shop.Sound_Repeat = ini.ReadInteger(Set, QStringLiteral("Sound_Repeat"), 2);
    shop.SoundFile_D =
        GetSoundFile(ini.ReadInteger(Set, QStringLiteral("SoundFile_D"), 1), shop.Sound_Repeat);
    shop.SoundFile_T =
        GetSoundFile(ini.ReadInteger(Set, QStringLiteral("SoundFile_T"), 1), shop.Sound_Repeat);
    shop.SoundFile_S =
        GetSoundFile(ini.ReadInteger(Set, QStringLiteral("SoundFile_S"), 1), shop.Sound_Repeat);
    return shop;
}

void GetPrintInfo(TPrintInfo& info) {
    try {
        IniFile ini = settingFile();
        // Filled apart and copied at the end, so an exception halfway leaves the caller's record
        // whole.
        TPrintInfo read;
        read.PrintCnt = ini.ReadInteger(Set, QStringLiteral("PrintCnt"), 1);
        read.PrintType = ini.ReadInteger(Set, QStringLiteral("PrintType"), 0);
        read.PrintTime = ini.ReadInteger(Set, QStringLiteral("PrintTime"), 0);
        read.PrintOrigin = ini.ReadInteger(Set, QStringLiteral("PrintOrigin"), 1);
        info = read;
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("GetPrintInfo err : ") + QString::fromUtf8(e.what()));
    }
}

TPrintInfo GetPrintInfo() {
    // The same numbers as the read defaults above, so a failed read, which is only logged, still
    // returns filled settings.
    TPrintInfo info{1, 0, 0, 1};
    GetPrintInfo(info);
    return info;
}

QString GetSoundFile(qint32 choice, qint32 repeatMode) {
    // Choices run from 1 to 7; anything else gives an empty path. Choice 1 has no number in its
    // name: 1 with repeat mode 2 gives sound.wav, 3 with mode 0 gives once_sound3.wav. Whether the
    // file exists is not checked here.
    if (choice < 1 || choice > 7)
        return {};
    const QString number = choice == 1 ? QString() : QString::number(choice);
    const QString name = repeatMode == 0 ? QStringLiteral("once_sound") : QStringLiteral("sound");
    return Paths::DataDir() + QLatin1Char('/') + name + number + QStringLiteral(".wav");
}

QString AutoRunCommandFor(const QString& programFolder) {
    // The installed Relvane lies in the parent of the notifier's own folder, found from the real
    // paths: editing the path's text would also change a home or a folder of the same name.
    const QString folder = QDir::cleanPath(programFolder);
    // canonicalFilePath resolves links but returns an empty string for a path that does not exist;
    // the cleaned path then stands in. A program folder /opt/shop/notifier leads to
    // /opt/shop/Relvane.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(realFolder.isEmpty() ? folder : realFolder).absolutePath();
    QString updater = QDir::cleanPath(parent + QStringLiteral("/Relvane"));
    const QString realUpdater = QFileInfo(updater).canonicalFilePath();
    if (!realUpdater.isEmpty())
        updater = realUpdater;
    // Only the path is quoted; the two arguments are fixed words with no character that needs
    // escaping.
    return quotedExecArgument(updater) + QStringLiteral(" BrivantaOrder BrivantaOrder");
}

QString AutoRunCommand() {
    return AutoRunCommandFor(Paths::AppDir());
}

void SetAutoRun(bool on) {
    try {
        QString error;
        // An empty command stands for off, matching GetAutoRun, which takes an empty Exec as off.
        if (!AutoStartEntry::write(on ? AutoRunCommand() : QString(), &error))
            TDebugWindow::Add(QStringLiteral("SetAutoRun err : ") + error);
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("SetAutoRun err : ") + QString::fromUtf8(e.what()));
    }
}

bool GetAutoRun() {
    try {
        // Any Exec text counts as on. It is not compared with AutoRunCommand, so an entry with
        // another path still reads as on.
        return !AutoStartEntry::readExec().isEmpty();
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("GetAutoRun err : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool WriteProtected(const QString& key, const QString& value) {
    const QString sealed = ProtectedValue::Protect(value);
    // An empty result is a failure only when there was something to seal; an empty value is
    // written as empty, which clears the key.
    if (sealed.isEmpty() && !value.isEmpty()) {
        // Never fall back to the plain code.
        TDebugWindow::Add(QStringLiteral("WriteProtected err : cannot seal ") + key);
        return false;
    }
    return settingFile().WriteString(Set, key, sealed);
}

bool WriteSignIn(const TShop& shop) {
    IniFile ini = settingFile();
    // Stops at the first failure, and the keys written before it keep their new values, so false
    // can mean a partly updated file. WriteProtected uses an IniFile of its own; the two can
    // alternate because each call opens and closes the file.
    return ini.WriteString(Set, QStringLiteral("LoginPhone"), shop.LoginPhone) &&
           WriteProtected(QStringLiteral("LoginSmsPw"), shop.LoginSmsPw) &&
           ini.WriteString(Set, QStringLiteral("ShopId"), shop.ShopId) &&
           ini.WriteString(Set, QStringLiteral("ShopIdSub"), shop.ShopIdSub) &&
           WriteProtected(QStringLiteral("AuthCode"), shop.AuthCode) &&
           WriteProtected(QStringLiteral("AuthCodeSub"), shop.AuthCodeSub) &&
           ini.WriteBool(Set, QStringLiteral("AutoLogin"), shop.AutoLogin) &&
           ini.WriteBool(Set, QStringLiteral("isAdmin"), shop.isAdmin);
}

int CatchUpMinutes() {
    // A missing or non-numeric entry gives 30, and a negative one such as -5 becomes 0, which is
    // off.
    return qMax(0, settingFile().ReadInteger(Set, QStringLiteral("CatchUpMinutes"), 30));
}

bool HoldsSignIn(const TShop& shop) {
    // Compares opened values, since sealing the same code twice can give different text. AutoLogin
    // and isAdmin are left out of the comparison.
    const TShop stored = ReadShop(false);
    return stored.LoginPhone == shop.LoginPhone && stored.LoginSmsPw == shop.LoginSmsPw &&
           stored.ShopId == shop.ShopId && stored.ShopIdSub == shop.ShopIdSub &&
           stored.AuthCode == shop.AuthCode && stored.AuthCodeSub == shop.AuthCodeSub;
}

int ProtectStoredCredentials() {
    int rewritten = 0;
    try {
        const QString path = Paths::SettingIni();
        if (!QFileInfo::exists(path))
            return 0;
        const IniFile ini = settingFile();
        for (const QString& key : {QStringLiteral("LoginSmsPw"), QStringLiteral("AuthCode"),
                                   QStringLiteral("AuthCodeSub")}) {
            // Reads the raw text instead of using ReadProtected, which would hide whether the
            // value is already sealed.
            const QString stored = ini.ReadString(Set, key, QString());
            // Skipping sealed values keeps a second run from sealing them twice.
            if (stored.isEmpty() || ProtectedValue::IsProtected(stored))
                continue;
            // When sealing or writing fails, the old value stays in the file uncounted, and the
            // loop goes on with the next key.
            if (WriteProtected(key, stored)) {
                ++rewritten;
                TDebugWindow::Add(QStringLiteral("ProtectStoredCredentials : ") + key +
                                  QStringLiteral(" sealed"));
            }
        }
        // A file from before may be readable by others even when nothing needed sealing.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Mode 0644 becomes 0600, while a file already closed to group and others is not touched.
        if ((QFile::permissions(path) & others) &&
            !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            TDebugWindow::Add(QStringLiteral("ProtectStoredCredentials err : cannot restrict ") +
                              path);
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("ProtectStoredCredentials err : ") +
                          QString::fromUtf8(e.what()));
    }
    // After an exception this still counts the values sealed before it.
    return rewritten;
}

QString ReadProtected(const QString& key) {
    // A missing key reads as empty, and Unprotect hands an empty text back unchanged without
    // loading a key.
    return ProtectedValue::Unprotect(settingFile().ReadString(Set, key, QString()));
}
} // namespace SettingsStore
