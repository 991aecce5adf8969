/*
 * Seals short texts with AES-256-GCM for storage as one line and opens them again. Protect and
 * Unprotect both fetch the key through loadKey, which goes to the key file on each call, so no key
 * is kept between calls. Only Protect may create a key, because a new one could not open anything
 * sealed earlier. A failure is logged and comes back as an empty string, so a caller of Protect
 * has to look at its own input to tell a failure from an empty value.
 */
#include "settings/ProtectedValue.h"

#include "platform/Paths.h"
#include "support/uDebugWin.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
const QLatin1String Prefix("enc1:");

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void logError(const QString& what) {
    TDebugWindow::Add(QStringLiteral("ProtectedValue err : ") + what);
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Creates every missing folder of an absolute path with mode 0700.
bool makePrivateDirs(const QByteArray& dir) {
    // Cuts the path at each later slash and at its end: "/a/b" gives "/a", then "/a/b". Starting
    // at 1 skips the leading slash, whose prefix would be empty and make mkdir fail.
    for (qsizetype i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir.at(i) != '/')
            continue;
        const QByteArray prefix = dir.left(i);
        struct stat st;
        if (::stat(prefix.constData(), &st) == 0)
            continue;
        // EEXIST is accepted because another process may create the folder between the stat and
        // the mkdir.
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // The loop also passes over a name that exists as a plain file, so the end result is tested
    // for being a folder.
    struct stat st;
    return ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readKey(const QByteArray& path, QByteArray& key) {
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly)) {
        logError(QStringLiteral("cannot read the key file: ") + f.errorString());
        return false;
    }
    // Asking for one byte more than a key exposes a file that is too long: 33 bytes read are
    // refused just as 31 are.
    key = f.read(KeySize + 1);
    if (key.size() != KeySize) {
        logError(QStringLiteral("the key file is damaged"));
        key.clear();
        return false;
    }
    return true;
}

// A new key goes to a temporary file first and is linked into place only when complete; when
// another process got there first, its key is used.
bool createKey(const QByteArray& path, QByteArray& key) {
    const QByteArray dir = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    if (!makePrivateDirs(dir)) {
        logError(QStringLiteral("cannot create the key folder: ") + errnoText());
        return false;
    }
    QByteArray fresh(KeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), KeySize) != 1) {
        logError(QStringLiteral("no random bytes for a key"));
        return false;
    }
    // The temporary name lies beside the final one because a hard link cannot cross file systems;
    // mkstemp fills in the X characters in place.
    QByteArray tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data()); // mode 0600
    if (fd < 0) {
        logError(QStringLiteral("cannot create the key file: ") + errnoText());
        return false;
    }
    // A short write counts as a failure, and the data is synced before the link so that the final
    // name never points to an incomplete key.
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                    ::write(fd, fresh.constData(), KeySize) == KeySize && ::fsync(fd) == 0;
    ::close(fd);
    // link fails when the name is taken, where a rename would replace the other process's key and
    // make values sealed with it unreadable.
    const bool linked = ok && ::link(tmp.constData(), path.constData()) == 0;
    // Saved at once, since unlink may change errno and the EEXIST test below depends on it.
    const int linkErrno = errno;
    ::unlink(tmp.constData());
    if (linked) {
        // Syncing the folder makes the new name durable too; the key is already in place, so a
        // failure here is not reported.
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        key = fresh;
        return true;
    }
    if (ok && linkErrno == EEXIST)
        return readKey(path, key);
    logError(QStringLiteral("cannot create the key file: ") +
             QString::fromLocal8Bit(std::strerror(linkErrno)));
    return false;
}

// The user's key; created on first need when create is set.
bool loadKey(bool create, QByteArray& key) {
    const QByteArray path = QFile::encodeName(Paths::KeyFile());
    struct stat st;
    // An existing key file is used or refused but not replaced, so a damaged one makes the call
    // fail instead of starting a new key.
    if (::stat(path.constData(), &st) == 0)
        return readKey(path, key);
    if (errno != ENOENT || !create) {
        if (errno != ENOENT)
            logError(QStringLiteral("cannot reach the key file: ") + errnoText());
        return false;
    }
    return createKey(path, key);
}

const unsigned char* bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}
// data() detaches an array that shares its bytes, so OpenSSL writes into this copy alone.
unsigned char* bytes(QByteArray& b) {
    return reinterpret_cast<unsigned char*>(b.data());
}
} // namespace

namespace ProtectedValue {
bool IsProtected(const QString& stored) {
    return stored.startsWith(Prefix);
}

QString Protect(const QString& plain) {
    // Nothing to hide in an empty value; it stays empty so "no code" reads as such.
    if (plain.isEmpty())
        return {};
    QByteArray key;
    if (!loadKey(true, key))
        return {};
    const QByteArray in = plain.toUtf8();
    // Filled with new random bytes on each call, because GCM must not meet the same nonce twice
    // under one key.
    QByteArray nonce(NonceSize, '\0');
    QByteArray out(in.size() + 16, '\0');
    QByteArray tag(TagSize, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0, total = 0;
    const bool ok =
        ctx && RAND_bytes(bytes(nonce), NonceSize) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(in), int(in.size())) == 1 &&
        (total = len, EVP_EncryptFinal_ex(ctx.get(), bytes(out) + total, &len) == 1) &&
        (total += len,
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag.data()) == 1);
    if (!ok) {
        logError(QStringLiteral("a value cannot be sealed"));
        return {};
    }
    out.truncate(total);
    // A text of 5 bytes gives 12 + 5 + 16 = 33 bytes, which become 44 base64 characters, or 49
    // with the prefix.
    return Prefix + QString::fromLatin1((nonce + out + tag).toBase64());
}

QString Unprotect(const QString& stored) {
    if (!IsProtected(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // 28 bytes are the least that can hold a nonce and a tag; the check keeps the length computed
    // for the ciphertext from going negative.
    if (!decoded || decoded.decoded.size() < NonceSize + TagSize) {
        logError(QStringLiteral("a stored value is damaged"));
        return {};
    }
    QByteArray key;
    if (!loadKey(false, key)) {
        logError(QStringLiteral("a stored value cannot be opened without its key"));
        return {};
    }
    const QByteArray& all = decoded.decoded;
    const QByteArray nonce = all.left(NonceSize);
    QByteArray tag = all.right(TagSize);
    const QByteArray in = all.mid(NonceSize, all.size() - NonceSize - TagSize);
    QByteArray out(in.size() + 16, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0, total = 0;
    // The tag must be set before the final step, which compares it. Until that step succeeds the
    // bytes in out are unverified, so they are used only after the check of ok.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(in), int(in.size())) == 1 &&
        (total = len,
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1) &&
        EVP_DecryptFinal_ex(ctx.get(), bytes(out) + total, &len) == 1;
    if (!ok) {
        // Another key (a copied file, a new key) or damaged text; the content is never logged.
        logError(QStringLiteral("a stored value cannot be opened (other key or damaged)"));
        return {};
    }
    out.truncate(total + len);
    return QString::fromUtf8(out);
}
} // namespace ProtectedValue
