/*
 * Finds or makes the key that values are sealed with, kept in the desktop keyring when that is
 * usable and otherwise in a key file. Load asks the keyring once, then goes through fromKeyring or
 * fromFile; both read the key file afresh, and fromKeyring tries to move a key it finds there into
 * the keyring. The keyring's answer, its key and the replaced keys are shared state that Load and
 * Forget touch under one mutex; the helpers take no lock themselves. Replaced keys are returned in
 * others, so that older values can still be opened.
 */
#include "platform/SealingKey.h"

#include "platform/Paths.h"
#include "platform/SecretServiceStore.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString errnoText(int e = errno) {
    return QString::fromLocal8Bit(std::strerror(e));
}

// Creates every missing folder of an absolute path with mode 0700.
bool makePrivateDirs(const QByteArray& dir) {
    for (qsizetype i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir.at(i) != '/')
            continue;
        const QByteArray prefix = dir.left(i);
        struct stat st;
        if (::stat(prefix.constData(), &st) == 0)
            continue;
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // Neither an existing entry nor EEXIST above proves a folder, so the end result is checked.
    return ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Missing and Failed are kept apart because fromFile makes a new key only for Missing; a damaged
// or unreadable file is left in place.
enum class FileKey { Read, Missing, Failed };

FileKey readFileKey(QByteArray* key, QString* error) {
    const QString path = Paths::KeyFile();
    QFile f(path);
    if (!f.exists())
        return FileKey::Missing;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key file: ") + f.errorString();
        return FileKey::Failed;
    }
    *key = f.read(SealingKey::kSize + 1);
    // One byte more than a key has was asked for, so a file that is too long fails here as a short
    // one does.
    if (key->size() != SealingKey::kSize) {
        *error = QStringLiteral("the key file is damaged");
        key->clear();
        return FileKey::Failed;
    }
    return FileKey::Read;
}

QByteArray freshKey(QString* error) {
    QByteArray fresh(SealingKey::kSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), SealingKey::kSize) != 1) {
        *error = QStringLiteral("no random bytes for a key");
        return {};
    }
    return fresh;
}

// A new key goes to a temporary file first and is linked into place only when complete; when
// another process got there first, its key is used.
bool createFileKey(QByteArray* key, QString* error) {
    const QByteArray path = QFile::encodeName(Paths::KeyFile());
    const QByteArray dir = QFile::encodeName(QFileInfo(Paths::KeyFile()).absolutePath());
    if (!makePrivateDirs(dir)) {
        *error = QStringLiteral("cannot create the key folder: ") + errnoText();
        return false;
    }
    const QByteArray fresh = freshKey(error);
    if (fresh.isEmpty())
        return false;
    // The temporary file lies beside the key file because a hard link cannot cross file systems.
    QByteArray tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data()); // mode 0600
    if (fd < 0) {
        *error = QStringLiteral("cannot create the key file: ") + errnoText();
        return false;
    }
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                    ::write(fd, fresh.constData(), SealingKey::kSize) == SealingKey::kSize &&
                    ::fsync(fd) == 0;
    ::close(fd);
    // link fails with EEXIST where a rename would replace another process's key; the file is
    // complete and synced by then.
    const bool linked = ok && ::link(tmp.constData(), path.constData()) == 0;
    // Saved now, as unlink may change errno.
    const int linkErrno = errno;
    ::unlink(tmp.constData());
    if (linked) {
        // Syncing the folder makes the new name last through a crash, not just the file's
        // contents.
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        *key = fresh;
        return true;
    }
    if (ok && linkErrno == EEXIST)
        return readFileKey(key, error) == FileKey::Read;
    *error = QStringLiteral("cannot create the key file: ") + errnoText(linkErrno);
    return false;
}

// The keyring holds the key as base64 text.
bool keyringWrite(const QByteArray& key, QString* error) {
    std::string why;
    if (SecretServiceStore::Write(key.toBase64().toStdString(), &why))
        return true;
    *error = QString::fromStdString(why);
    return false;
}

SecretServiceStore::Result keyringRead(QByteArray* key, QString* why) {
    std::string value, reason;
    const auto r = SecretServiceStore::Read(&value, &reason);
    *why = QString::fromStdString(reason);
    if (r == SecretServiceStore::Result::Found) {
        *key = QByteArray::fromBase64(QByteArray::fromStdString(value));
        // A key of the wrong length makes the keyring Unusable rather than empty, so Load turns to
        // the key file and does not write a new key over it.
        if (key->size() != SealingKey::kSize) {
            *why = QStringLiteral("the keyring's key is damaged");
            key->clear();
            return SecretServiceStore::Result::Unusable;
        }
    }
    return r;
}

SealingKey::Keys fromKeyring(bool create, QByteArray keyringKey, bool found) {
    SealingKey::Keys k;
    QByteArray fileKey;
    QString fileError;
    const FileKey file = readFileKey(&fileKey, &fileError);
    const QString keyFile = Paths::KeyFile();
    // Both places hold the same key, so the file is a leftover; the keyring's key is then returned
    // at the end.
    if (file == FileKey::Read && found && fileKey == keyringKey) {
        QFile::remove(keyFile);
    } else if (file == FileKey::Read) {
        // A key file beside a usable keyring was made while the keyring was away, so it is the
        // newer one: it moves in, and the file goes only once the keyring gives it back.
        QByteArray back;
        QString why;
        if (keyringWrite(fileKey, &k.error) &&
            keyringRead(&back, &why) == SecretServiceStore::Result::Found && back == fileKey) {
            QFile::remove(keyFile);
            k.current = fileKey;
            k.place = SealingKey::Place::Keyring;
            // Values sealed before the keyring went away still open with its old key.
            if (found)
                k.others << keyringKey;
            k.note = QStringLiteral("the sealing key moved from ") + keyFile +
                     QStringLiteral(" to the desktop keyring (Secret Service)");
            return k;
        }
        // The keyring did not take the key or give it back, so the file stays and its key remains
        // the current one.
        k.current = fileKey;
        k.place = SealingKey::Place::File;
        if (found)
            k.others << keyringKey;
        k.note = QStringLiteral("the sealing key stays in ") + keyFile +
                 QStringLiteral(": the desktop keyring did not take it: ") + k.error + why;
        return k;
    }
    if (!found) {
        // Without create, a missing key is reported as an empty current and nothing is written.
        if (!create)
            return k;
        const QByteArray fresh = freshKey(&k.error);
        // The new key counts only once the keyring has taken it; otherwise values could be sealed
        // with a key that is kept nowhere.
        if (fresh.isEmpty() || !keyringWrite(fresh, &k.error))
            return k;
        keyringKey = fresh;
    }
    k.current = keyringKey;
    k.place = SealingKey::Place::Keyring;
    k.note = QStringLiteral("the sealing key is kept by the desktop keyring (Secret Service)");
    return k;
}

SealingKey::Keys fromFile(bool create, const QString& noKeyring) {
    SealingKey::Keys k;
    const FileKey file = readFileKey(&k.current, &k.error);
    if (file == FileKey::Missing && create && !createFileKey(&k.current, &k.error))
        k.current.clear();
    if (k.current.isEmpty())
        return k;
    k.place = SealingKey::Place::File;
    k.note = QStringLiteral("the sealing key is kept in ") + Paths::KeyFile() +
             QStringLiteral(" (") + noKeyring + QStringLiteral(")");
    return k;
}

QMutex mutex;
// The keyring is asked once per process (a D-Bus round trip); the key file is read each time.
bool keyringLooked = false;
SecretServiceStore::Result keyringState = SecretServiceStore::Result::Unusable;
QByteArray keyringKey;
QString noKeyring;
QString lastNote;
// Keys replaced during this run, which may still open values sealed before.
QList<QByteArray> replaced;
} // namespace

namespace SealingKey {
Keys Load(bool create) {
    QMutexLocker lock(&mutex);
    if (!keyringLooked) {
        keyringState = keyringRead(&keyringKey, &noKeyring);
        keyringLooked = true;
    }
    Keys k;
    if (keyringState == SecretServiceStore::Result::Unusable) {
        k = fromFile(create, noKeyring);
    } else {
        k = fromKeyring(create, keyringKey, keyringState == SecretServiceStore::Result::Found);
        // The outcome is remembered, so the next Load works with the moved or new key without
        // asking the keyring again.
        if (k.place == Place::Keyring) {
            keyringState = SecretServiceStore::Result::Found;
            keyringKey = k.current;
        } else if (k.place == Place::File) {
            // The keyring would not take the key: the file keeps it for this run.
            keyringState = SecretServiceStore::Result::Unusable;
            noKeyring = k.error;
        }
    }
    // fromKeyring names an old key only in the call that moves the new one in. If B replaced A,
    // the next Load finds no key file and gets no others from it, and A comes from replaced.
    for (const QByteArray& older : std::as_const(k.others))
        if (!replaced.contains(older))
            replaced << older;
    k.others = replaced;
    k.others.removeAll(k.current);
    // Said once for each change of place.
    if (k.note == lastNote)
        k.note.clear();
    else if (!k.note.isEmpty())
        lastNote = k.note;
    return k;
}

// Makes the next Load ask the keyring again and repeat its note. Replaced keys are dropped too, so
// they are no longer offered in others.
void Forget() {
    QMutexLocker lock(&mutex);
    keyringLooked = false;
    keyringKey.clear();
    noKeyring.clear();
    lastNote.clear();
    replaced.clear();
}
} // namespace SealingKey
