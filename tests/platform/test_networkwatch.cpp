// The network watch against the kernel itself: a network namespace of the test's own (a user
// namespace makes it without privileges), with a veth pair whose carrier, addresses and routes
// the test changes with ip(8). The host's network is never touched.
#include "platform/SystemNetworkWatch.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {
// What is there before the watch starts.
const char* const kSetUp[] = {
    "link set lo up", "link add v0 type veth peer name v1", "link set v0 up",
    "link set v1 up", "addr add 10.9.0.2/24 dev v0",        "route add default via 10.9.0.1",
};

struct Step {
    const char* name;
    QList<const char*> commands;
    int ups;
};
const Step kSteps[] = {
    {"the watch starts on a network that is up", {}, 0},
    {"a route to a network", {"route add 10.8.0.0/24 via 10.9.0.1"}, 0},
    {"the address's lifetime renewed",
     {"addr change 10.9.0.2/24 dev v0 valid_lft 3600 preferred_lft 3600"},
     0},
    {"carrier lost", {"link set v1 down"}, 0},
    {"carrier back, both ends of the pair in one burst", {"link set v1 up"}, 1},
    {"default route removed", {"route del default"}, 0},
    {"default route added", {"route add default via 10.9.0.1"}, 1},
    {"a second global address", {"addr add 10.9.0.3/24 dev v0"}, 1},
    {"a new link running",
     {"link add v2 type veth peer name v3", "link set v2 up", "link set v3 up"},
     1},
};

bool ip(const char* command) {
    return QProcess::execute(QStringLiteral("ip"),
                             QString::fromLatin1(command).split(QLatin1Char(' '))) == 0;
}

// Inside the namespace: one line per step, its index and the signals it brought.
int inNamespace(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const char* command : kSetUp)
        if (!ip(command)) {
            std::printf("no veth pair: ip %s failed\n", command);
            return 77;
        }
    SystemNetworkWatch watch;
    QSignalSpy spy(&watch, &INetworkWatch::networkUp);
    for (int i = 0; i < int(std::size(kSteps)); ++i) {
        for (const char* command : kSteps[i].commands)
            if (!ip(command)) {
                std::printf("%d failed: ip %s\n", i, command);
                return 1;
            }
        // Long enough for the burst's one signal and for a second one that should not come.
        QTest::qWait(SystemNetworkWatch::kSettleMs * 5 / 2);
        std::printf("%d %d\n", i, int(spy.count()));
        spy.clear();
    }
    return 0;
}
} // namespace

TEST(SystemNetworkWatch, KernelNotificationsInANamespaceOfItsOwn) {
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-rn"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no user and network namespace here (unshare -rn)";
    QProcess child;
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rn"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--in-namespace")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    if (child.exitCode() == 77)
        GTEST_SKIP() << out.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("SystemNetworkWatch :"))) << err.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(std::size(kSteps))) << out.toStdString();
    for (int i = 0; i < int(std::size(kSteps)); ++i)
        EXPECT_EQ(lines[i], QStringLiteral("%1 %2").arg(i).arg(kSteps[i].ups)) << kSteps[i].name;
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--in-namespace") == 0)
        return inNamespace(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
