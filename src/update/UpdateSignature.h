#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

// Ed25519 signatures of update packages. The key in force is the build's
// BRIVANTA_UPDATE_PUBKEY (or the environment variable of that name): base64 of the raw 32-byte
// public key. Without a key, packages are not signed. What is signed is the package's SHA-512
// digest behind a fixed prefix (SignedMessage), so a package of any size is checked in blocks.
namespace UpdateSignature {
QString PublicKey();
bool Required();
// The message that the signature covers, for a package with that SHA-512 digest. Inline (Qt
// only), so the signing side of the development service uses the same form.
inline QByteArray SignedMessage(const QByteArray& sha512) {
    return QByteArrayLiteral("BrivantaOrderSetup sha512 ") + sha512;
}

// Checks a package fed in blocks against signatureBase64 (the answer's Signature value, base64
// of the 64-byte signature). verify() is false for any malformed key or signature.
class Verifier {
public:
    Verifier(const QString& signatureBase64, const QString& keyBase64);
    void addData(QByteArrayView block) { digest.addData(block); }
    bool verify() const;

private:
    QCryptographicHash digest{QCryptographicHash::Sha512};
    QString signatureBase64;
    QString keyBase64;
};

// The same for a package held whole.
bool Verify(const QByteArray& data, const QString& signatureBase64, const QString& keyBase64);
} // namespace UpdateSignature
