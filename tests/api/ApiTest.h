#pragma once

#include "common/Fakes.h"
#include "common/ServiceSuite.h"
#include "shared/TShop.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

// Tests of the service client against one development service per test program: every test
// starts with no faults, no records, the normal certificate, the BRIVANTA_* hosts pointing at
// the service, a fresh trace and an error log of its own.
class ApiTest : public ServiceSuite {
protected:
    void SetUp() override;
    void TearDown() override;

    // The fixture shop with its access code.
    static TShop shop(const QString& id = QStringLiteral("shop-1001"),
                      const QString& authCode = QStringLiteral("fake-auth-1001"));
    // The trace without the time of day.
    static QStringList trace();
    // The error log's lines without the time of day.
    static QStringList errorLog();
    // Makes the error log unwritable, so that its Log raises.
    static void breakErrorLog();

    FakeMessageBox boxes;
};
