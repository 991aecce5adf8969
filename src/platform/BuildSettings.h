#pragma once

#include <QString>
#include <QTimeZone>

// Hosts compiled into the program; BRIVANTA_* environment variables override them.
namespace BuildSettings {
QString webHost();
QString orderHost();
QString updateHost();
QString reportHost();
// The zone of the service's local times (payAt), a setting of the build.
QTimeZone serviceTimeZone();
// PEM file of extra trusted roots (BRIVANTA_EXTRA_CA), empty when unset.
QString extraCaFile();
// Ed25519 public key of update packages (BRIVANTA_UPDATE_PUBKEY: base64 of the raw 32 bytes);
// empty when none is built in.
QString updatePublicKey();
// Configured as a development build: the only kind that may go without an update key.
bool developmentBuild();
// The project version, four numbers joined by ".".
QString version();
} // namespace BuildSettings
