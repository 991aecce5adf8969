#include "platform/BuildSettings.h"

#include "platform/BuildConfig.h"

namespace {
QString fromEnv(const char* name, const char* fallback) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString::fromUtf8(fallback) : QString::fromUtf8(v);
}
} // namespace

namespace BuildSettings {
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
    static const QTimeZone zone(QByteArrayLiteral(BRIVANTA_SERVICE_TIME_ZONE));
    return zone;
}
QString extraCaFile() {
    return fromEnv("BRIVANTA_EXTRA_CA", "");
}
QString updatePublicKey() {
    return fromEnv("BRIVANTA_UPDATE_PUBKEY", BRIVANTA_DEFAULT_UPDATE_PUBKEY).trimmed();
}
bool developmentBuild() {
    return BRIVANTA_DEVELOPMENT_BUILD != 0;
}
QString version() {
    return QStringLiteral(BRIVANTA_VERSION_TEXT);
}
} // namespace BuildSettings
