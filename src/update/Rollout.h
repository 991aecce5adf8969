#pragma once

#include <QString>

// Staged rollout: every installation has a stable bucket from 0 to 99 per release, and takes
// the release when its bucket is below the manifest's share. Widening the share only adds
// installations; the same shop id and version always fall in the same bucket.
namespace Rollout {
// From the SHA-256 digest of the shop id and the version (a shop not signed in has an empty id).
int Bucket(const QString& shopId, const QString& version);
bool Takes(const QString& shopId, const QString& version, int share);
// The shop id of a data folder (setting.ini, section SET), empty when not signed in.
QString ShopIdIn(const QString& dataFolder);
} // namespace Rollout
