#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures of release manifests. The key in force is the build's
// BRIVANTA_UPDATE_PUBKEY (or the environment variable of that name): base64 of the raw 32-byte
// public key. Without a key no manifest can be verified, so nothing is installed.
namespace UpdateSignature {
QString PublicKey();
// true when signatureBase64 (base64 of 64 bytes) is keyBase64's signature of message; false
// for any malformed key or signature.
bool Verify(const QByteArray& message, const QString& signatureBase64, const QString& keyBase64);
// At a program's start: a development build without a key says so in the error log.
void NoteKeyAtStart();
} // namespace UpdateSignature
