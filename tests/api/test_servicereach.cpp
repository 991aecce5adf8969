// What a failed exchange means: the status table, and the Retry-After a 429 or 503 carries.
#include "api/RetryAfter.h"
#include "api/ServiceReach.h"

#include <QTimeZone>

#include <gtest/gtest.h>

TEST(ServiceReach, TheHttpStatusDecidesWhetherToWait) {
    const struct {
        int status;
        bool unreachable;
    } cases[] = {
        {400, false}, {401, false}, {403, false}, {404, false}, {405, false},
        {410, false}, {408, true},  {425, true},  {429, true},  {500, true},
        {502, true},  {503, true},  {504, true},  {599, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ServiceReach::UnreachableStatus(c.status), c.unreachable);
        // The status wins over the reply's error, whatever Qt made of it.
        EXPECT_EQ(ServiceReach::Unreachable(QNetworkReply::ContentAccessDenied, c.status),
                  c.unreachable);
        EXPECT_EQ(ServiceReach::Unreachable(QNetworkReply::ConnectionRefusedError, c.status),
                  c.unreachable);
    }
    // Below HTTP: out of reach, except a certificate that is not trusted.
    EXPECT_TRUE(ServiceReach::Unreachable(QNetworkReply::HostNotFoundError, 0));
    EXPECT_TRUE(ServiceReach::Unreachable(QNetworkReply::RemoteHostClosedError, 0));
    EXPECT_FALSE(ServiceReach::Unreachable(QNetworkReply::SslHandshakeFailedError, 0));
    EXPECT_TRUE(ServiceReach::Unreachable(QAbstractSocket::ConnectionRefusedError));
    EXPECT_TRUE(ServiceReach::Unreachable(QAbstractSocket::SocketTimeoutError));
    EXPECT_FALSE(ServiceReach::Unreachable(QAbstractSocket::SslHandshakeFailedError));
}

TEST(RetryAfter, SecondsOrAnHttpDate) {
    const QDateTime now(QDate(2026, 12, 15), QTime(21, 0, 0), QTimeZone::utc());
    const struct {
        const char* value;
        qint64 ms;
    } cases[] = {
        {"5", 5000},
        {" 30 ", 30000},
        {"0", 0},
        {"99999999999999", qint64(999999999) * 1000}, // huge stays huge, the bound is the caller's
        {"Tue, 15 Dec 2026 21:00:30 GMT", 30000},     // IMF-fixdate
        {"Tuesday, 15-Dec-26 21:02:00 GMT", 120000},  // RFC 850
        {"Tue Dec 15 21:00:07 2026", 7000},           // asctime
        {"Tue, 15 Dec 2026 20:00:00 GMT", 0},         // in the past: at once
        {"", -1},
        {"-5", -1},
        {"1.5", -1},
        {"soon", -1},
        {"Tue, 32 Dec 2026 21:00:30 GMT", -1},
        {"Tue, 15 Dec 2026 24:00:30 GMT", -1},
        {"Tue, 15 Dez 2026 21:00:30 GMT", -1},
        {"Tue, 15 Dec 2026 21:00:30 UTC", -1},
        {"Tue, 15 Dec 2026 21:0a:30 GMT", -1},
        {"  Tue, 15 Dec 2026 21:01:00 GMT  ", 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RetryAfter::ParseMs(c.value, now), c.ms);
    }
    EXPECT_TRUE(RetryAfter::Applies(429));
    EXPECT_TRUE(RetryAfter::Applies(503));
    EXPECT_FALSE(RetryAfter::Applies(502));
    EXPECT_FALSE(RetryAfter::Applies(403));
}
