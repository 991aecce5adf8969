#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures of update packages. The key in force is the build's
// BRIVANTA_UPDATE_PUBKEY (or the environment variable of that name): base64 of the raw 32-byte
// public key. Without a key, packages are not signed.
namespace UpdateSignature {
QString PublicKey();
bool Required();
// signatureBase64: the answer's Signature value, base64 of the 64-byte signature of data.
// False for any malformed key or signature.
bool Verify(const QByteArray& data, const QString& signatureBase64, const QString& keyBase64);
} // namespace UpdateSignature
