/*
 * Fixes the C library's time zone through TZ; a TZ already in the environment wins, even an empty
 * one.
 */
#include "platform/LocalTimeZone.h"

#include <QByteArray>

#include <ctime>

void LocalTimeZone::Pin() {
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}
