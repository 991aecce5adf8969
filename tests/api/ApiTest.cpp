/*
 * Gives each API test the same starting point and readers for what the code under test wrote.
 * SetUp() clears the faults and records of the shared service, restores its certificate and
 * charset, and starts the trace and the error log afresh, so nothing set by an earlier test
 * carries over. trace() and errorLog() cut off the time stamps, which lets tests compare lines by
 * their text.
 */
#include "ApiTest.h"

#include "common/TestUtil.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QJsonArray>
#include <QTcpServer>

void ApiTest::SetUp() {
    // A failed ASSERT leaves SetUp() at once, so the steps below count on a running service.
    ASSERT_TRUE(service && service->isRunning());
    ASSERT_TRUE(service->clearFaults() && service->clearRecords() &&
                service->setCertificate(DevService::NormalCertificate) &&
                service->setCharset(QString()))
        << service->lastError().toStdString();
    service->exportEnvironment();
    TDebugWindow::Reset();
    TDebugWindow::UseDebugWin();
    TErrorManager::Reset();
    TErrorManager::UseErrorManager();
    TErrorManager::SetPath(TestUtil::makeTempDir(QStringLiteral("log")));
}

void ApiTest::TearDown() {
    TDebugWindow::Reset();
    TErrorManager::Reset();
}

TShop ApiTest::shop(const QString& id, const QString& authCode) {
    TShop s;
    s.ShopId = id;
    s.AuthCode = authCode;
    return s;
}

QStringList ApiTest::trace() {
    QStringList out;
    for (const QString& line : TDebugWindow::Lines())
        out << line.mid(9); // "hh:mm:ss "
    return out;
}

QStringList ApiTest::errorLog() {
    QStringList out;
    const QDir dir(TErrorManager::Path());
    for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
        for (const QString& line : QString::fromUtf8(TestUtil::readFile(dir.filePath(name)))
                                       .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << line.mid(12); // "hh:mm:ss >> "
    return out;
}

void ApiTest::breakErrorLog() {
    // A file where the log folder should be: the folder cannot be made, even by root.
    const QString blocker = TestUtil::makeTempDir(QStringLiteral("blocked")) + "/file";
    TestUtil::writeFile(blocker, "x");
    // Lasts for the current test: the next SetUp() sets a log path of its own.
    TErrorManager::SetPath(blocker + "/log");
}
