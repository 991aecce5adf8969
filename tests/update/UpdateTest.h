#pragma once

#include "common/Fakes.h"
#include "common/ServiceSuite.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

// Tests of both update roads against one development service per test program: every test
// starts with no faults or records, the hosts and the signing key pointing at the service, the
// fixture's published version 1.0.0.2 with ExecOption "--silent" (serial 1, the whole rollout,
// a week before it expires, no rollback mark, nothing replaced), a stand-in installer that records
// its arguments, and no release accepted before.
class UpdateTest : public ServiceSuite {
protected:
    void SetUp() override;
    void TearDown() override;

    // An executable script at path that records its arguments into record: the count, then each
    // argument in brackets, one a line.
    static void writeRecorder(const QString& path, const QString& record);
    // What a recorder wrote, once it wrote it (empty list when it never ran).
    static QStringList recorded(const QString& record, int timeoutMs = 10000);
    // Publishes a field of the signed manifest (Product, Serial, Rollout, Expires, Rollback…).
    static bool release(const QString& field, const QString& value,
                        const QString& program = QStringLiteral("BrivantaOrder"));
    // The version answer the service gives for the program, as lines.
    static QStringList answerLines(const QString& program = QStringLiteral("BrivantaOrder"));
    // The same lines with one key's value replaced (or the line dropped for a null value).
    static QByteArray answerWith(QStringList lines, const QString& key, const QString& value);

    QString installerRecord;
    FakeMessageBox boxes;
};
