#include "update/InstallerCheck.h"

#include "support/Velbrook_Lib.h"
#include "update/UpdateSignature.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace InstallerCheck {
Result Check(const QString& path, const VersionAnswer& answer, QString* reason) {
    QString why;
    Result result = Result::Match;
    try {
        if (Velbrook_Lib::FileMD5(path) != answer.Value(QStringLiteral("Hash"))) {
            why = QStringLiteral("the digest differs");
            result = Result::DigestMismatch;
        } else if (QString::number(QFileInfo(path).size()) !=
                   answer.Value(QStringLiteral("FileSize"))) {
            why = QStringLiteral("the size differs");
            result = Result::SizeMismatch;
        } else if (UpdateSignature::Required()) {
            QFile file(path);
            if (file.size() > kMaxSignedBytes || !file.open(QIODevice::ReadOnly)) {
                why = QStringLiteral("cannot read the installer to check its signature");
                result = Result::Unreadable;
            } else if (!UpdateSignature::Verify(file.readAll(),
                                                answer.Value(QStringLiteral("Signature")),
                                                UpdateSignature::PublicKey())) {
                why = QStringLiteral("the signature is missing or not valid");
                result = Result::SignatureMismatch;
            }
        }
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
        result = Result::Unreadable;
    }
    if (reason)
        *reason = why;
    return result;
}
} // namespace InstallerCheck
