#include "update/UpdateSignature.h"

#include "platform/BuildSettings.h"

#include <openssl/evp.h>

#include <memory>

namespace {
bool decode(const QString& text, qsizetype size, QByteArray* out) {
    const auto result = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != size)
        return false;
    *out = result.decoded;
    return true;
}
} // namespace

namespace UpdateSignature {
QString PublicKey() {
    return BuildSettings::updatePublicKey();
}

bool Required() {
    return !PublicKey().isEmpty();
}

Verifier::Verifier(const QString& signatureBase64, const QString& keyBase64)
    : signatureBase64(signatureBase64), keyBase64(keyBase64) {}

bool Verifier::verify() const {
    QByteArray key, signature;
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
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    const QByteArray message = SignedMessage(digest.result());
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

bool Verify(const QByteArray& data, const QString& signatureBase64, const QString& keyBase64) {
    Verifier verifier(signatureBase64, keyBase64);
    verifier.addData(data);
    return verifier.verify();
}
} // namespace UpdateSignature
