#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The update host's signing key: an Ed25519 pair made at every start. Release manifests are
// signed as they are announced; the public key goes out as BRIVANTA_UPDATE_PUBKEY.
class UpdateSigner {
public:
    UpdateSigner();
    ~UpdateSigner();

    bool make(QString* error);
    // Base64 of the raw 32-byte public key.
    QByteArray publicKeyBase64() const;
    // Base64 of the 64-byte signature of data (a manifest's canonical text); empty on failure.
    QByteArray sign(const QByteArray& data) const;

private:
    struct Key;
    std::unique_ptr<Key> key;
};
