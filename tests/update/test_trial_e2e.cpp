// A new version on trial in the notifier itself, signed in by its stored automatic sign-in
// against the development service: the sign-in window shown and the order socket open for a
// moment prove nothing; one order printed makes it good.
#include "app/NotifierSuite.h"
#include "common/TestUtil.h"
#include "settings/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {
QString trialValue(const QString& file, const char* key) {
    return IniFile(file).ReadString(QStringLiteral("Trial"), QString::fromLatin1(key), QString());
}

class TrialEndToEnd : public NotifierSuite {
protected:
    // A first run lays out the shop's profile; the new version, on trial, starts after it.
    void startOnTrial(const QString& name, const QByteArray& trialText) {
        ASSERT_NO_FATAL_FAILURE(startNotifier(name));
        notifier->keepProfile();
        ASSERT_EQ(notifier->terminate(), 0);
        trial = notifier->dataDir() + "/trial.ini";
        ASSERT_TRUE(TestUtil::writeFile(trial, trialText));
        notifier.reset();
        NotifierOptions restart;
        restart.restart = true;
        ASSERT_NO_FATAL_FAILURE(startNotifier(name, restart));
    }
    void TearDown() override {
        if (notifier) {
            const QString root = QFileInfo(QFileInfo(notifier->dataDir()).path()).path();
            notifier.reset();
            QDir(QFileInfo(root).path()).removeRecursively();
        }
    }
    QString trial;
};
} // namespace

TEST_F(TrialEndToEnd, ASignedInShopsNewVersionIsGoodOnceAnOrderIsPrinted) {
    ASSERT_NO_FATAL_FAILURE(
        startOnTrial("trial-e2e-good", "[Trial]\nVersion=1.0.0.2\nPrevious=1.0.0.1\n"));
    // Signed in, the window shown and the socket open: not yet.
    QTest::qWait(3000);
    EXPECT_EQ(trialValue(trial, "Starts"), "1");
    EXPECT_EQ(trialValue(trial, "Running"), "1");
    EXPECT_TRUE(trialValue(trial, "Good").isEmpty());

    const qsizetype before = printer.bytes().size();
    ASSERT_EQ(service.push(kE2eShopId, TestUtil::orderEvent(kE2eOrderToken, "ORDER", QString())),
              1);
    printed(before, 1);
    EXPECT_TRUE(TestUtil::waitFor([&] { return !trialValue(trial, "Good").isEmpty(); }, 10000));
    EXPECT_GE(trialValue(trial, "RunSecs").toInt(), 3);
    EXPECT_TRUE(notifier->errorLog().contains("Trial : 1.0.0.2 marked good"))
        << notifier->errorLog().toStdString();
    EXPECT_EQ(notifier->terminate(), 0);
}

// Its trial's 30 minutes of running over without being good, the notifier ends cleanly and
// hands over to Relvane, which puts the previous set back.
TEST_F(TrialEndToEnd, ANewVersionWhoseTimeRunsOutEndsForTheRollback) {
    ASSERT_NO_FATAL_FAILURE(startOnTrial(
        "trial-e2e-out", "[Trial]\nVersion=1.0.0.2\nPrevious=1.0.0.1\nRunSecs=1795\n"));
    EXPECT_EQ(notifier->waitForSignal(30000), 0) << notifier->endText().toStdString();
    EXPECT_FALSE(notifier->running());
    EXPECT_EQ(trialValue(trial, "Running"), "0");
    EXPECT_GE(trialValue(trial, "RunSecs").toInt(), 1800);
    EXPECT_TRUE(trialValue(trial, "Good").isEmpty());
}
