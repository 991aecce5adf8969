#include "UpdateTest.h"

#include "common/TestUtil.h"
#include "platform/BuildSettings.h"
#include "platform/Paths.h"
#include "support/uDebugWin.h"
#include "update/InstallerFile.h"
#include "update/UpdatePlaces.h"
#include "update/VersionRequest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>

void UpdateTest::SetUp() {
    ASSERT_TRUE(service && service->isRunning());
    const QString folder = TestUtil::makeTempDir(QStringLiteral("standin"));
    installerRecord = folder + QStringLiteral("/installer.record");
    writeRecorder(folder + QStringLiteral("/installer"), installerRecord);
    // The chain stops at the first command that fails, and lastError() is printed with the
    // failure.
    ASSERT_TRUE(service->clearFaults() && service->clearRecords() &&
                service->setVersion("BrivantaOrder", "1.0.0.2") &&
                service->setExecOption("BrivantaOrder", "--silent") &&
                service->setInstaller(folder + QStringLiteral("/installer")) &&
                release("Product", "BrivantaOrder") && release("Serial", "1") &&
                release("Rollout", "100") && release("Expires", "+604800") &&
                release("Rollback", "0") && release("Replaces", ""))
        << service->lastError().toStdString();
    QFile::remove(Paths::DataDir() + QStringLiteral("/release.ini"));
    // Tests unset the signing key or point the host elsewhere, so the environment is set anew each
    // time.
    service->exportEnvironment();
    for (const QString& folder : InstallerFile::Folders(QStringLiteral("BrivantaOrder")))
        QDir(folder).removeRecursively();
    TDebugWindow::Reset();
    TDebugWindow::UseDebugWin();
}

void UpdateTest::TearDown() {
    TDebugWindow::Reset();
}

void UpdateTest::writeRecorder(const QString& path, const QString& record) {
    // The record is written under another name and then moved, because recorded() waits only for
    // the file to exist and could otherwise read half of it. Arguments --silent and an empty one
    // give 2, [--silent], [].
    const QByteArray script = "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; "
                              "done; } > '" +
                              record.toUtf8() + ".part' && mv '" + record.toUtf8() + ".part' '" +
                              record.toUtf8() + "'\n";
    ASSERT_TRUE(TestUtil::writeFile(path, script));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList UpdateTest::recorded(const QString& record, int timeoutMs) {
    if (!TestUtil::waitFor([&] { return QFile::exists(record); }, timeoutMs))
        return {};
    // The brackets keep an empty argument from being dropped here as an empty line.
    return QString::fromUtf8(TestUtil::readFile(record)).split('\n', Qt::SkipEmptyParts);
}

bool UpdateTest::release(const QString& field, const QString& value, const QString& program) {
    // Serial 4 is sent as "release BrivantaOrder Serial 4".
    return service->command(QStringLiteral("release ") + program + QLatin1Char(' ') + field +
                            QLatin1Char(' ') + value);
}

QStringList UpdateTest::answerLines(const QString& program) {
    VersionAnswer answer;
    VersionRequest::Get(UpdatePlaces::VersionAddress(program), &answer);
    return answer.lines();
}

QByteArray UpdateTest::answerWith(QStringList lines, const QString& key, const QString& value) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(key + QLatin1Char('='))) {
            // A null value drops the line, while an empty one leaves "key=". A key that isn't
            // found changes nothing.
            if (value.isNull())
                lines.removeAt(i);
            else
                lines[i] = key + QLatin1Char('=') + value;
            break;
        }
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}
