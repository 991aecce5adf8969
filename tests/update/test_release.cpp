// The parts of a release that need no update host: versions as dotted numbers, the manifest's
// canonical text and its fields, the staged rollout's buckets, and the release signing script.
#include "common/TestUtil.h"
#include "platform/BuildSettings.h"
#include "update/DottedVersion.h"
#include "update/InstallerCheck.h"
#include "update/ManifestCheck.h"
#include "update/ReleaseManifest.h"
#include "update/Rollout.h"
#include "update/UpdateSignature.h"

#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

// Parts missing at the end count as zero, so 1.0 equals 1.0.0. An empty or unreadable version
// sorts below a real one, which lets any published version count as newer than an unknown one.
TEST(DottedVersionTest, ComparesAsNumbers) {
    const struct {
        const char *a, *b;
        int order;
    } cases[] = {
        {"1.0.10", "1.0.9", 1}, {"1.0.9", "1.0.10", -1},   {"1.0", "1.0.0", 0},
        {"2", "1.99.99", 1},    {"1.0.0.2", "1.0.0.2", 0}, {"1.0.7", "", 1},
        {"1.0.7", "x", 1},      {"1..2", "1.2", -1},       {"", "", 0},
    };
    for (const auto& c : cases) {
        const int order = DottedVersion::Compare(c.a, c.b);
        // Only the sign of the result is fixed, so it is reduced to -1, 0 or 1 before comparing; a
        // result of 5 would become 1.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
    // The 19-digit number would still fit a 64-bit integer, yet it is refused: parts have a length
    // limit well before they could overflow.
    for (const char* bad : {"", "1.", ".1", "1.a", "v1", "1 .2", "1234567890123456789"})
        EXPECT_FALSE(DottedVersion::IsValid(bad)) << bad;
}

TEST(ReleaseManifestTest, CanonicalTextAndFields) {
    const QByteArray answer = "Version=1.0.0.3\r\nDownload=https://h/d\r\nHash=ab\r\n"
                              "FileSize=120\r\nExecOption=--silent\r\nProduct=BrivantaOrder\r\n"
                              "Sha512=" +
                              QByteArray(128, 'a') +
                              "\r\nSerial=7\r\nRollout=10\r\nExpires=2026-12-31T23:59:59Z\r\n"
                              "Rollback=0\r\nSignature=x\r\n";
    const ReleaseManifest m = ReleaseManifest::FromAnswer(VersionAnswer::FromText(answer));
    EXPECT_EQ(m.CanonicalText(), "BrivantaOrder release manifest 1\nProduct=BrivantaOrder\n"
                                 "Version=1.0.0.3\nFileSize=120\nSha512=" +
                                     QByteArray(128, 'a') +
                                     "\nExecOption=--silent\nSerial=7\nRollout=10\n"
                                     "Expires=2026-12-31T23:59:59Z\nRollback=0\n");
    QString why;
    ASSERT_TRUE(m.IsWellFormed(&why)) << why.toStdString();
    EXPECT_EQ(m.size(), 120);
    EXPECT_EQ(m.serial(), 7);
    EXPECT_EQ(m.rolloutShare(), 10);
    EXPECT_EQ(m.expiry(), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_FALSE(m.isRollback());
    // What a rollback replaces is signed too, on a line of its own after the others.
    ReleaseManifest rollback = m;
    rollback.Rollback = "1";
    rollback.Replaces = "1.0.0.4 1.0.0.5";
    ASSERT_TRUE(rollback.IsWellFormed(&why)) << why.toStdString();
    EXPECT_TRUE(rollback.CanonicalText().endsWith("\nRollback=1\nReplaces=1.0.0.4 1.0.0.5\n"));
    EXPECT_EQ(rollback.replaces(), QStringList({"1.0.0.4", "1.0.0.5"}));
    rollback.Replaces.clear();
    EXPECT_FALSE(rollback.IsWellFormed(&why)) << "a rollback must name what it replaces";

    // Every field has one spelling; another is malformed, never read another way.
    const struct {
        QString ReleaseManifest::*field;
        const char* value;
    } bad[] = {
        {&ReleaseManifest::Product, ""},          {&ReleaseManifest::Version, "1.0.x"},
        {&ReleaseManifest::FileSize, "0120"},     {&ReleaseManifest::FileSize, "1,200"},
        {&ReleaseManifest::Sha512, "AA"},         {&ReleaseManifest::Serial, "-1"},
        {&ReleaseManifest::Rollout, "101"},       {&ReleaseManifest::Rollout, "5%"},
        {&ReleaseManifest::Expires, "tomorrow"},  {&ReleaseManifest::Expires, "2026-12-31"},
        {&ReleaseManifest::Rollback, "yes"},      {&ReleaseManifest::Replaces, "1.0..2"},
        {&ReleaseManifest::Replaces, "1.0  1.1"}, {&ReleaseManifest::Replaces, " 1.0"},
    };
    for (const auto& c : bad) {
        ReleaseManifest changed = m;
        changed.*c.field = QString::fromUtf8(c.value);
        EXPECT_FALSE(changed.IsWellFormed(&why)) << c.value;
    }
}

// Over 1,000 shops each share takes about its part, the same shops every time, and a wider
// share keeps every shop the narrower one took.
TEST(RolloutTest, SharesTakeTheirPartOfTheShopsStably) {
    const QString version = QStringLiteral("1.0.0.3");
    QList<QString> ids;
    for (int i = 0; i < 1000; ++i)
        ids << QStringLiteral("shop-%1").arg(1000 + i);
    QSet<QString> narrower;
    // The shares must stay in rising order, since each set is compared with the one before it.
    for (const int share : {0, 1, 10, 50, 100}) {
        QSet<QString> taken;
        for (const QString& id : ids) {
            const bool takes = Rollout::Takes(id, version, share);
            EXPECT_EQ(Rollout::Takes(id, version, share), takes);
            if (takes)
                taken.insert(id);
        }
        // A tenth of the count out of 1,000 is the percentage: 487 shops taken give 48.7, within 3
        // of a share of 50.
        EXPECT_NEAR(taken.size() / 10.0, share, 3.0) << share << "%";
        EXPECT_TRUE(taken.contains(narrower)) << share << "%";
        narrower = taken;
    }
    // Another release draws the shops anew.
    int same = 0;
    // Each equal pair adds 1. With 100 buckets about 10 of the 1,000 shops land in the same one by
    // chance, far under the limit of 100.
    for (const QString& id : ids)
        same += Rollout::Bucket(id, version) == Rollout::Bucket(id, QStringLiteral("1.0.0.4"));
    EXPECT_LT(same, 100);
    for (const QString& id : ids) {
        const int bucket = Rollout::Bucket(id, version);
        ASSERT_TRUE(bucket >= 0 && bucket < 100);
    }
}

namespace {
// Returns standard output alone, so messages on the error output don't mix with the key or
// manifest. The status is -1 when the script was ended by a signal.
QByteArray runScript(const QStringList& args, int* status) {
    QProcess p;
    p.start("sh", QStringList{QStringLiteral(BO_SOURCE_DIR "/scripts/release-manifest.sh")} + args);
    p.waitForFinished(60000);
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}
} // namespace

// What the release steps sign is what the programs verify and accept.
TEST(ReleaseScriptTest, SignsAManifestTheProgramsAccept) {
    const QString dir = TestUtil::makeTempDir("release");
    QProcess keygen;
    keygen.start("openssl", {"genpkey", "-algorithm", "ed25519", "-out", dir + "/release.pem"});
    ASSERT_TRUE(keygen.waitForFinished(30000) && keygen.exitCode() == 0);
    ASSERT_TRUE(TestUtil::writeFile(dir + "/setup", "#!/bin/sh\necho installer\n"));
    int status = -1;
    // The closing line break is trimmed because the text goes into an environment variable as the
    // key.
    const QByteArray key =
        runScript({"--key", dir + "/release.pem", "--public"}, &status).trimmed();
    ASSERT_EQ(status, 0);
    const QByteArray text =
        runScript({"--key", dir + "/release.pem", "--installer", dir + "/setup", "--version",
                   "1.0.0.3", "--serial", "7", "--download", "https://update.example/setup",
                   "--exec-option", "--silent", "--rollout", "10"},
                  &status);
    ASSERT_EQ(status, 0);
    const VersionAnswer answer = VersionAnswer::FromText(QString::fromUtf8(text));
    // Must be set before the check, which verifies with the key from the environment. It is
    // removed afterwards so that later tests in this process don't verify with it.
    qputenv("BRIVANTA_UPDATE_PUBKEY", key);
    const ManifestOutcome outcome = ManifestCheck::Check(answer, "BrivantaOrder", "1.0.0.2", dir);
    EXPECT_EQ(outcome.verdict, ManifestVerdict::Install) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.manifest.rolloutShare(), 10);
    // The installer is checked against both the answer and the manifest, so the digests and size
    // the script worked out must fit the real file.
    EXPECT_EQ(InstallerCheck::Check(dir + "/setup", answer, outcome.manifest),
              InstallerCheck::Result::Match);
    qunsetenv("BRIVANTA_UPDATE_PUBKEY");

    // Nothing is signed without what a manifest needs.
    runScript({"--key", dir + "/release.pem", "--installer", dir + "/setup", "--version", "1.0.0.3",
               "--download", "https://update.example/setup"},
              &status);
    // The call above leaves out --serial, and the script reports that by exit code 2.
    EXPECT_EQ(status, 2);
}

namespace {
// A new Ed25519 key in dir; its public half as the build holds it.
QString makeKey(const QString& dir, const QString& name) {
    QProcess keygen;
    keygen.start("openssl", {"genpkey", "-algorithm", "ed25519", "-out", dir + "/" + name});
    keygen.waitForFinished(30000);
    int status = -1;
    return QString::fromLatin1(
        runScript({"--key", dir + "/" + name, "--public"}, &status).trimmed());
}

VersionAnswer signedAnswer(const QString& dir, const QString& key, const QStringList& more = {}) {
    int status = -1;
    const QByteArray text =
        runScript(QStringList{"--key", dir + "/" + key, "--installer", dir + "/setup", "--version",
                              "1.0.0.3", "--serial", "7", "--download",
                              "https://update.example/setup", "--rollout", "100"} +
                      more,
                  &status);
    EXPECT_EQ(status, 0);
    return VersionAnswer::FromText(QString::fromUtf8(text));
}
} // namespace

// Today's key and the next one are both accepted, so the signing key can be rotated; any other
// is refused. A release build takes neither keys nor hosts from its environment.
TEST(UpdateKeysTest, TodaysAndTheNextKeyAndNoneFromAReleaseBuildsEnvironment) {
    const QString dir = TestUtil::makeTempDir("keys");
    ASSERT_TRUE(TestUtil::writeFile(dir + "/setup", "#!/bin/sh\necho installer\n"));
    const QString today = makeKey(dir, "today.pem"), next = makeKey(dir, "next.pem"),
                  other = makeKey(dir, "other.pem");
    ASSERT_FALSE(today.isEmpty() || next.isEmpty() || other.isEmpty());
    const QStringList built = {today, next};
    const struct {
        const char* key;
        ManifestVerdict verdict;
    } cases[] = {{"today.pem", ManifestVerdict::Install},
                 {"next.pem", ManifestVerdict::Install},
                 {"other.pem", ManifestVerdict::Refused}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const ManifestOutcome o =
            ManifestCheck::Check(signedAnswer(dir, c.key), "BrivantaOrder", "1.0.0.2", dir, built);
        EXPECT_EQ(o.verdict, c.verdict) << o.reason.toStdString();
    }

    // Another key in the environment: a release build holds to what it was built with (this
    // test build holds none, so nothing verifies); a development build takes it, or a list.
    qputenv("BRIVANTA_UPDATE_PUBKEY", other.toLatin1());
    EXPECT_EQ(UpdateSignature::KeysFor(false),
              BuildSettings::builtInUpdatePublicKey().split(',', Qt::SkipEmptyParts));
    EXPECT_EQ(ManifestCheck::Check(signedAnswer(dir, "other.pem"), "BrivantaOrder", "1.0.0.2", dir,
                                   UpdateSignature::KeysFor(false))
                  .verdict,
              ManifestVerdict::Refused);
    EXPECT_EQ(UpdateSignature::KeysFor(true), QStringList{other});
    qputenv("BRIVANTA_UPDATE_PUBKEY", (today + "," + next).toLatin1());
    EXPECT_EQ(UpdateSignature::KeysFor(true), built);
    qunsetenv("BRIVANTA_UPDATE_PUBKEY");
    qputenv("BRIVANTA_UPDATE_HOST", "elsewhere.example:443");
    EXPECT_EQ(BuildSettings::Setting("BRIVANTA_UPDATE_HOST", "update.example", false),
              "update.example");
    EXPECT_EQ(BuildSettings::Setting("BRIVANTA_UPDATE_HOST", "update.example", true),
              "elsewhere.example:443");
    qunsetenv("BRIVANTA_UPDATE_HOST");

    // A signed rollback is taken only where a version it replaces is installed.
    const VersionAnswer rollback =
        signedAnswer(dir, "today.pem", {"--rollback", "--replaces", "1.0.0.4 1.0.0.5"});
    EXPECT_EQ(ManifestCheck::Check(rollback, "BrivantaOrder", "1.0.0.5", dir, built).verdict,
              ManifestVerdict::Install);
    EXPECT_EQ(ManifestCheck::Check(rollback, "BrivantaOrder", "1.0.0.6", dir, built).verdict,
              ManifestVerdict::Refused);
}
