// libFuzzer target: the update host's version answer and its signed manifest, read and checked
// as both update roads do. The input is signed with a key of this run (the key in force), so
// the checks after the signature are reached as well; a Signature line of the input itself
// comes first and is verified instead. A crash or a sanitizer report is a finding.
#include "UpdateSigner.h"
#include "update/DottedVersion.h"
#include "update/ManifestCheck.h"
#include "update/ReleaseManifest.h"
#include "update/Rollout.h"
#include "update/VersionAnswer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
UpdateSigner* signer = nullptr;
QString dataFolder;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signer = new UpdateSigner;
    QString error;
    if (!signer->make(&error))
        std::abort();
    qputenv("BRIVANTA_UPDATE_PUBKEY", signer->publicKeyBase64());
    // In memory where there is such a folder: every write is flushed to disk.
    dataFolder = (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                     : QDir::tempPath()) +
                 QStringLiteral("/fuzz_update_answer-") +
                 QString::number(QCoreApplication::applicationPid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const VersionAnswer unsigned_ = VersionAnswer::FromText(text);
    const ReleaseManifest m = ReleaseManifest::FromAnswer(unsigned_);
    QString why;
    if (m.IsWellFormed(&why)) {
        m.size();
        m.serial();
        Rollout::Takes(QStringLiteral("shop-1001"), m.Version, m.rolloutShare());
        m.expiry();
    }
    DottedVersion::Compare(unsigned_.Value(QStringLiteral("Version")), QStringLiteral("1.0.0.1"));

    const QString signedText = text + QStringLiteral("\nSignature=") +
                               QString::fromLatin1(signer->sign(m.CanonicalText()));
    // Every input starts from an empty data folder: no serial accepted before.
    QDir(dataFolder).removeRecursively();
    QDir().mkpath(dataFolder);
    ManifestCheck::Check(VersionAnswer::FromText(signedText), QStringLiteral("BrivantaOrder"),
                         QStringLiteral("1.0.0.1"), dataFolder);
    return 0;
}
