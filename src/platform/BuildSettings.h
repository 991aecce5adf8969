#pragma once

#include <QString>
#include <QStringList>
#include <QTimeZone>

// Hosts compiled into the program; in a development build BRIVANTA_* environment variables
// override them (a release build never reads them: a shop's environment cannot point it
// elsewhere).
namespace BuildSettings {
// The environment's value of name when development and it is set, else builtIn.
QString Setting(const char* name, const char* builtIn, bool development);
// The BRIVANTA_* settings this program takes from its environment (none in a release build).
QStringList FromEnvironment();
QString webHost();
QString orderHost();
QString updateHost();
QString reportHost();
// The zone of the service's local times (payAt), a setting of the build.
QTimeZone serviceTimeZone();
// PEM file of extra trusted roots (BRIVANTA_EXTRA_CA), empty when unset.
QString extraCaFile();
// Ed25519 public keys of update packages (BRIVANTA_UPDATE_PUBKEY: base64 of the raw 32 bytes,
// several separated by commas); empty when none is built in.
QString updatePublicKey();
// The keys built in, whatever the environment says.
QString builtInUpdatePublicKey();
// Configured as a development build: the only kind that may go without an update key.
bool developmentBuild();
// The project version, four numbers joined by ".".
QString version();
} // namespace BuildSettings
