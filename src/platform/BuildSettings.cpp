/*
 * Resolves the service hosts and the update key from built-in values that a development build lets
 * the environment replace. Their getters go through fromEnv, which adds the build's flag, to
 * Setting, which makes the choice. That path caches nothing, so each call decides afresh.
 */
#include "platform/BuildSettings.h"

#include "platform/BuildConfig.h"

namespace {
// Keep in step with the names passed to fromEnv: one left out here would still override its
// setting, but FromEnvironment would not list it.
const char* const kOverridable[] = {"BRIVANTA_WEB_HOST", "BRIVANTA_ORDER_HOST",
                                    "BRIVANTA_UPDATE_HOST", "BRIVANTA_REPORT_HOST",
                                    "BRIVANTA_UPDATE_PUBKEY"};

QString fromEnv(const char* name, const char* fallback) {
    return BuildSettings::Setting(name, fallback, BRIVANTA_DEVELOPMENT_BUILD != 0);
}
} // namespace

namespace BuildSettings {
QString Setting(const char* name, const char* builtIn, bool development) {
    // A variable set to nothing counts as unset, so the built-in value stands.
    const QByteArray v = development ? qgetenv(name) : QByteArray();
    return v.isEmpty() ? QString::fromUtf8(builtIn) : QString::fromUtf8(v);
}

QStringList FromEnvironment() {
    QStringList names;
    if (developmentBuild())
        for (const char* name : kOverridable)
            if (!qgetenv(name).isEmpty())
                names << QString::fromLatin1(name);
    return names;
}

QString webHost() {
    return fromEnv("BRIVANTA_WEB_HOST", BRIVANTA_DEFAULT_WEB_HOST);
}
QString orderHost() {
    return fromEnv("BRIVANTA_ORDER_HOST", BRIVANTA_DEFAULT_ORDER_HOST);
}
QString updateHost() {
    return fromEnv("BRIVANTA_UPDATE_HOST", BRIVANTA_DEFAULT_UPDATE_HOST);
}
QString reportHost() {
    return fromEnv("BRIVANTA_REPORT_HOST", BRIVANTA_DEFAULT_REPORT_HOST);
}
QTimeZone serviceTimeZone() {
    // Built on the first call and kept, so later calls only copy it.
    static const QTimeZone zone(QByteArrayLiteral(BRIVANTA_SERVICE_TIME_ZONE));
    return zone;
}
QString extraCaFile() {
    return qEnvironmentVariable("BRIVANTA_EXTRA_CA");
}
QString updatePublicKey() {
    // Trimmed so that a newline carried in with the variable does not become part of the key.
    return fromEnv("BRIVANTA_UPDATE_PUBKEY", BRIVANTA_DEFAULT_UPDATE_PUBKEY).trimmed();
}
QString builtInUpdatePublicKey() {
    return QStringLiteral(BRIVANTA_DEFAULT_UPDATE_PUBKEY);
}
bool developmentBuild() {
    return BRIVANTA_DEVELOPMENT_BUILD != 0;
}
QString version() {
    return QStringLiteral(BRIVANTA_VERSION_TEXT);
}
} // namespace BuildSettings
