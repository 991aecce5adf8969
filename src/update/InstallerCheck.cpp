#include "update/InstallerCheck.h"

#include "update/UpdateSignature.h"

#include <QCryptographicHash>
#include <QFile>

namespace InstallerCheck {
qint64 AnnouncedSize(const VersionAnswer& answer) {
    const QString text = answer.Value(QStringLiteral("FileSize"));
    bool ok = false;
    const qint64 size = text.toLongLong(&ok);
    return ok && size >= 0 && QString::number(size) == text ? size : 0;
}

namespace {
// Feeds the whole file to the digest and, when one is in force, the signature; false when it
// cannot be read to its end.
bool hashFile(QFile* file, QCryptographicHash* md5, UpdateSignature::Verifier* signature,
              qint64* size) {
    QByteArray block(64 * 1024, Qt::Uninitialized);
    *size = 0;
    for (;;) {
        const qint64 n = file->read(block.data(), block.size());
        if (n <= 0)
            return n == 0;
        *size += n;
        md5->addData(QByteArrayView(block.constData(), n));
        if (signature)
            signature->addData(QByteArrayView(block.constData(), n));
    }
}

Result check(const QString& path, const VersionAnswer& answer, QString* why) {
    QFile file(path);
    QCryptographicHash md5(QCryptographicHash::Md5);
    UpdateSignature::Verifier signature(answer.Value(QStringLiteral("Signature")),
                                        UpdateSignature::PublicKey());
    const bool signedUpdate = UpdateSignature::Required();
    qint64 size = 0;
    // One pass over the file for both.
    if (!file.open(QIODevice::ReadOnly) ||
        !hashFile(&file, &md5, signedUpdate ? &signature : nullptr, &size)) {
        *why = QStringLiteral("cannot read the installer: ") + file.errorString();
        return Result::Unreadable;
    }
    if (QString::fromLatin1(md5.result().toHex()) != answer.Value(QStringLiteral("Hash"))) {
        *why = QStringLiteral("the digest differs");
        return Result::DigestMismatch;
    }
    if (QString::number(size) != answer.Value(QStringLiteral("FileSize"))) {
        *why = QStringLiteral("the size differs");
        return Result::SizeMismatch;
    }
    if (signedUpdate && !signature.verify()) {
        *why = QStringLiteral("the signature is missing or not valid");
        return Result::SignatureMismatch;
    }
    return Result::Match;
}
} // namespace

Result Check(const QString& path, const VersionAnswer& answer, QString* reason) {
    QString why;
    const Result result = check(path, answer, &why);
    if (reason)
        *reason = why;
    return result;
}
} // namespace InstallerCheck
