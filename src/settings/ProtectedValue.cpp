/*
 * Seals credential text with AES-256-GCM from OpenSSL and opens it again. Sealing joins nonce,
 * ciphertext and tag into one Base64 text behind the prefix; opening splits that text and tries
 * the current key, then the others from the key store. Nothing is cached between calls, so the
 * keys are loaded again for each value. Failure comes back as an empty string, which a caller can
 * tell from an empty value only by looking at what it passed in.
 */
#include "settings/ProtectedValue.h"

#include "platform/SealingKey.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {
// Both sizes are part of the stored format: open() cuts by them, so a change makes values already
// written unreadable.
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
const QLatin1String Prefix("enc1:");

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void logError(const QString& what) {
    TDebugWindow::Add(QStringLiteral("ProtectedValue err : ") + what);
}

// The keys from the platform's store; where the key is kept goes to the error log once.
SealingKey::Keys loadKeys(bool create) {
    // Only sealing passes create as true; a key made while opening could not match a value sealed
    // earlier.
    SealingKey::Keys keys = SealingKey::Load(create);
    if (!keys.note.isEmpty())
        TErrorManager::LogAndTrace(QStringLiteral("ProtectedValue : ") + keys.note);
    if (keys.current.isEmpty() && !keys.error.isEmpty())
        TErrorManager::LogAndTrace(QStringLiteral("ProtectedValue err : ") + keys.error);
    return keys;
}

const unsigned char* bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}
// data() detaches a shared array, so OpenSSL writes into this copy alone.
unsigned char* bytes(QByteArray& b) {
    return reinterpret_cast<unsigned char*>(b.data());
}

// AES-256-GCM: nonce | ciphertext | tag opened with key; false when the tag does not match.
bool open(const QByteArray& all, const QByteArray& key, QString* plain) {
    // The caller must have checked for at least 28 bytes. With 33 bytes the cut is 12 for the
    // nonce, 5 of ciphertext and 16 for the tag.
    const QByteArray nonce = all.left(NonceSize);
    QByteArray tag = all.right(TagSize);
    const QByteArray in = all.mid(NonceSize, all.size() - NonceSize - TagSize);
    QByteArray out(in.size() + 16, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0, total = 0;
    // The order matters: cipher, nonce length, then key and nonce, and the tag before the final
    // step, which checks it. The chain stops at the first failure.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(in), int(in.size())) == 1 &&
        (total = len,
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1) &&
        EVP_DecryptFinal_ex(ctx.get(), bytes(out) + total, &len) == 1;
    // The decrypted bytes are unproven until the final step succeeds, so plain stays untouched on
    // failure.
    if (!ok)
        return false;
    out.truncate(total + len);
    *plain = QString::fromUtf8(out);
    return true;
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
    const QByteArray key = loadKeys(true).current;
    if (key.isEmpty())
        return {};
    const QByteArray in = plain.toUtf8();
    // A nonce must not repeat under one key in GCM. Drawing it anew also means that equal texts
    // seal to different results.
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
    // Six bytes of text give 12 + 6 + 16 = 34 bytes, 48 Base64 characters, 53 with the prefix.
    return Prefix + QString::fromLatin1((nonce + out + tag).toBase64());
}

QString Unprotect(const QString& stored) {
    if (!IsProtected(stored))
        return stored;
    // Without the abort option Qt skips invalid characters, and damaged text would decode to other
    // bytes.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < NonceSize + TagSize) {
        logError(QStringLiteral("a stored value is damaged"));
        return {};
    }
    const SealingKey::Keys keys = loadKeys(false);
    if (keys.current.isEmpty()) {
        logError(QStringLiteral("a stored value cannot be opened without its key"));
        return {};
    }
    const QByteArray& all = decoded.decoded;
    // A wrong key simply fails the tag check, so a miss is logged only after the last key.
    for (const QByteArray& key : QList<QByteArray>{keys.current} + keys.others) {
        QString plain;
        if (open(all, key, &plain))
            return plain;
    }
    // Another key (a copied file, a new key) or damaged text; the content is never logged.
    logError(QStringLiteral("a stored value cannot be opened (other key or damaged)"));
    return {};
}
} // namespace ProtectedValue
