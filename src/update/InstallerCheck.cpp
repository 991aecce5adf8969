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

Result Check(const QString& path, const VersionAnswer& answer, QString* reason) {
    QString why;
    Result result = Result::Match;
    QFile file(path);
    QCryptographicHash md5(QCryptographicHash::Md5);
    UpdateSignature::Verifier signature(answer.Value(QStringLiteral("Signature")),
                                        UpdateSignature::PublicKey());
    const bool signedUpdate = UpdateSignature::Required();
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("cannot read the installer: ") + file.errorString();
        result = Result::Unreadable;
    } else {
        // One pass over the file for both.
        QByteArray block(64 * 1024, Qt::Uninitialized);
        qint64 size = 0;
        for (;;) {
            const qint64 n = file.read(block.data(), block.size());
            if (n <= 0) {
                if (n < 0) {
                    why = QStringLiteral("cannot read the installer: ") + file.errorString();
                    result = Result::Unreadable;
                }
                break;
            }
            size += n;
            md5.addData(QByteArrayView(block.constData(), n));
            if (signedUpdate)
                signature.addData(QByteArrayView(block.constData(), n));
        }
        if (result == Result::Unreadable) {
            // Reported as it is.
        } else if (QString::fromLatin1(md5.result().toHex()) !=
                   answer.Value(QStringLiteral("Hash"))) {
            why = QStringLiteral("the digest differs");
            result = Result::DigestMismatch;
        } else if (QString::number(size) != answer.Value(QStringLiteral("FileSize"))) {
            why = QStringLiteral("the size differs");
            result = Result::SizeMismatch;
        } else if (signedUpdate && !signature.verify()) {
            why = QStringLiteral("the signature is missing or not valid");
            result = Result::SignatureMismatch;
        }
    }
    if (reason)
        *reason = why;
    return result;
}
} // namespace InstallerCheck
