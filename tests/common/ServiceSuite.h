#pragma once

#include "common/DevService.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

// Tests of one suite against one development service, started for the suite with this
// process's BRIVANTA_* pointing at it and stopped after it.
class ServiceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // What the service received for that operation ("count", "order", "sms-check", ...), or
    // everything for an empty one.
    static QList<QJsonObject> requests(const QString& op = QString());
    // "127.0.0.1:port" where nothing listens.
    static QString deadHost();

    static DevService* service;
};
