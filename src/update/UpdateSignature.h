#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Ed25519 signatures of release manifests. The keys in force are the build's
// BRIVANTA_UPDATE_PUBKEY, today's and the next separated by commas, so the signing key can be
// rotated without breaking a shop; only a development build takes them from the environment
// variable of that name. Each is base64 of a raw 32-byte public key. Without a key no
// manifest can be verified, so nothing is installed.
namespace UpdateSignature {
QStringList PublicKeys();
// The keys a build of that kind accepts, in the environment the program has now.
QStringList KeysFor(bool developmentBuild);
// true when signatureBase64 (base64 of 64 bytes) is keyBase64's signature of message; false
// for any malformed key or signature.
bool Verify(const QByteArray& message, const QString& signatureBase64, const QString& keyBase64);
// true when one of the keys signed message.
bool VerifyAny(const QByteArray& message, const QString& signatureBase64, const QStringList& keys);
// At a program's start: a development build without a key says so in the error log, and one
// that takes settings from its environment says which in the trace and on its output.
void NoteKeyAtStart();
} // namespace UpdateSignature
