/*
 * Checks Ed25519 signatures with OpenSSL against the public keys from the build settings. The
 * setting is split into keys, VerifyAny tries them in turn, and Verify decodes key and signature
 * before OpenSSL sees them. Every failure along the way gives the same false, so a caller cannot
 * tell a malformed key from a wrong signature.
 */
#include "update/UpdateSignature.h"

#include "platform/BuildSettings.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QRegularExpression>

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace {
bool decode(const QString& text, qsizetype size, QByteArray* out) {
    // Surrounding blanks are dropped, but any other character outside base64 makes the decoding
    // fail instead of being skipped. The size must match exactly, and out is left unchanged on
    // failure.
    const auto result = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != size)
        return false;
    *out = result.decoded;
    return true;
}
} // namespace

namespace UpdateSignature {
QStringList KeysFor(bool developmentBuild) {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    // Commas and white space both separate, so "k1, k2" gives two keys and an empty setting gives
    // an empty list.
    return BuildSettings::Setting("BRIVANTA_UPDATE_PUBKEY",
                                  BuildSettings::builtInUpdatePublicKey().toUtf8().constData(),
                                  developmentBuild)
        .split(separators, Qt::SkipEmptyParts);
}

QStringList PublicKeys() {
    return KeysFor(BuildSettings::developmentBuild());
}

bool VerifyAny(const QByteArray& message, const QString& signatureBase64, const QStringList& keys) {
    // One match is enough, and a malformed key does not stop the ones after it. An empty list
    // gives false.
    for (const QString& key : keys)
        if (Verify(message, signatureBase64, key))
            return true;
    return false;
}

bool Verify(const QByteArray& message, const QString& signatureBase64, const QString& keyBase64) {
    QByteArray key, signature;
    // The lengths Ed25519 prescribes: 32 bytes for a key, 64 for a signature.
    if (!decode(keyBase64, 32, &key) || !decode(signatureBase64, 64, &signature))
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    size_t(key.size())),
        &EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument must be null, because Ed25519 does its own hashing and OpenSSL refuses a
    // separate digest.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Compared with 1 because errors can come back as negative values, which would otherwise pass
    // as true.
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

void NoteKeyAtStart() {
    const QStringList fromEnvironment = BuildSettings::FromEnvironment();
    if (!fromEnvironment.isEmpty()) {
        const QString line = QStringLiteral("development build: ") +
                             fromEnvironment.join(QStringLiteral(", ")) +
                             QStringLiteral(" taken from the environment");
        TDebugWindow::Add(line);
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    }
    // Runs for every kind of build; only the wording differs.
    if (PublicKeys().isEmpty())
        TErrorManager::LogAndTrace(
            BuildSettings::developmentBuild()
                ? QStringLiteral("development build without an update signing key: no update "
                                 "is installed")
                : QStringLiteral("no update signing key: no update is installed"));
}
} // namespace UpdateSignature
