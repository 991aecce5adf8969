/*
 * Makes an Ed25519 key pair in memory through OpenSSL and signs byte strings with it. make has to
 * succeed first; until then publicKeyBase64 and sign return an empty array.
 */
#include "UpdateSigner.h"

#include <openssl/evp.h>

// Defined here to keep OpenSSL out of the header, which is also why the signer's destructor is in
// this file: unique_ptr needs the complete type to delete it.
struct UpdateSigner::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

UpdateSigner::UpdateSigner() : key(std::make_unique<Key>()) {}

UpdateSigner::~UpdateSigner() = default;

bool UpdateSigner::make(QString* error) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    const bool ok = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key->pkey) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        *error = QStringLiteral("cannot make the update signing key");
    return ok;
}

QByteArray UpdateSigner::publicKeyBase64() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (!key->pkey || EVP_PKEY_get_raw_public_key(key->pkey, raw, &size) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(raw), qsizetype(size)).toBase64();
}

QByteArray UpdateSigner::sign(const QByteArray& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t size = sizeof signature;
    const bool ok = ctx && key->pkey &&
                    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key->pkey) == 1 &&
                    EVP_DigestSign(ctx, signature, &size,
                                   reinterpret_cast<const unsigned char*>(data.constData()),
                                   size_t(data.size())) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? QByteArray(reinterpret_cast<const char*>(signature), qsizetype(size)).toBase64()
              : QByteArray();
}
