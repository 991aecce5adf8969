/*
 * Compares a downloaded file with what was announced, reading it once while two digests and a byte
 * count build up. The MD5 comes from the version answer, the size and SHA-512 from the manifest,
 * and the first mismatch decides the result and its reason.
 */
#include "update/InstallerCheck.h"

#include <QCryptographicHash>
#include <QFile>

namespace InstallerCheck {
qint64 AnnouncedSize(const VersionAnswer& answer) {
    const QString text = answer.Value(QStringLiteral("FileSize"));
    bool ok = false;
    const qint64 size = text.toLongLong(&ok);
    // Printing the number back must give the same text: "007" parses to 7, prints as "7" and so
    // counts as 0.
    return ok && size >= 0 && QString::number(size) == text ? size : 0;
}

namespace {
// Feeds the whole file to both digests in one pass; false when it cannot be read to its end.
bool hashFile(QFile* file, QCryptographicHash* md5, QCryptographicHash* sha512, qint64* size) {
    QByteArray block(64 * 1024, Qt::Uninitialized);
    *size = 0;
    for (;;) {
        const qint64 n = file->read(block.data(), block.size());
        // A read of 0 is the end of the file and a negative one an error, so a file that breaks
        // off midway is reported as unreadable, not as a digest mismatch.
        if (n <= 0)
            return n == 0;
        *size += n;
        md5->addData(QByteArrayView(block.constData(), n));
        sha512->addData(QByteArrayView(block.constData(), n));
    }
}

Result check(const QString& path, const VersionAnswer& answer, const ReleaseManifest& manifest,
             QString* why) {
    QFile file(path);
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha512(QCryptographicHash::Sha512);
    qint64 size = 0;
    if (!file.open(QIODevice::ReadOnly) || !hashFile(&file, &md5, &sha512, &size)) {
        *why = QStringLiteral("cannot read the installer: ") + file.errorString();
        return Result::Unreadable;
    }
    if (QString::fromLatin1(md5.result().toHex()) != answer.Value(QStringLiteral("Hash"))) {
        *why = QStringLiteral("the digest differs");
        return Result::DigestMismatch;
    }
    if (QString::number(size) != manifest.FileSize) {
        *why = QStringLiteral("the size differs");
        return Result::SizeMismatch;
    }
    if (QString::fromLatin1(sha512.result().toHex()) != manifest.Sha512) {
        *why = QStringLiteral("the SHA-512 digest differs from the signed one");
        return Result::Sha512Mismatch;
    }
    return Result::Match;
}
} // namespace

Result Check(const QString& path, const VersionAnswer& answer, const ReleaseManifest& manifest,
             QString* reason) {
    // The inner check writes its reason without testing the pointer, so it gets a local text;
    // after a match the caller's reason becomes empty.
    QString why;
    const Result result = check(path, answer, manifest, &why);
    if (reason)
        *reason = why;
    return result;
}
} // namespace InstallerCheck
