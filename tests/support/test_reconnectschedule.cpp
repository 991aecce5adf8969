// The reconnect schedule with a fixed random source: the bounds of every wait, and that shops
// which lose the service together come back spread out.
#include "support/ReconnectSchedule.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace {
using S = TReconnectSchedule;

TEST(ReconnectSchedule, EveryWaitStaysInItsBounds) {
    struct Case {
        const char* name;
        std::function<int(S&)> draw;
        int low;
        int high;
    } cases[] = {
        {"first attempt after a drop", [](S& s) { return s.Dropped(); }, 1000, 60000},
        {"quick check after network-up", [](S& s) { return s.NetworkUp(); }, 0, 3000},
        {"catch-up pass phase", [](S& s) { return s.CatchUpPhase(); }, 0, 299999},
        {"first failed attempt", [](S& s) { return s.AttemptStarted(); }, 30000, 60000},
        {"a scheduled 90 s", [](S& s) { return s.Draw(90000); }, 45000, 90000},
        {"the bound",
         [](S& s) {
             s.SetScheduled(300000);
             return s.AttemptStarted();
         },
         150000, 300000},
        // A service's Retry-After: kept within 1-600 s, then drawn up to a fifth longer.
        {"Retry-After 30 s", [](S& s) { return s.RetryAfter(30000); }, 30000, 36000},
        {"Retry-After 0 s", [](S& s) { return s.RetryAfter(0); }, 1000, 1200},
        {"Retry-After of a day", [](S& s) { return s.RetryAfter(86400000); }, 600000, 720000},
    };
    QRandomGenerator random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int lowest = c.high + 1, highest = c.low - 1;
        for (int i = 0; i < 2000; ++i) {
            S s(&random);
            const int wait = c.draw(s);
            lowest = std::min(lowest, wait);
            highest = std::max(highest, wait);
        }
        EXPECT_GE(lowest, c.low);
        EXPECT_LE(highest, c.high);
        // Spread over the range, not stuck at one end of it.
        EXPECT_LT(lowest, c.low + (c.high - c.low) / 10);
        EXPECT_GT(highest, c.high - (c.high - c.low) / 10);
    }
}

TEST(ReconnectSchedule, TheScheduleGrowsByStepsUpToItsBound) {
    QRandomGenerator random(7);
    S s(&random);
    std::vector<int> scheduled;
    for (int i = 0; i < 11; ++i) {
        const int wait = s.AttemptStarted();
        scheduled.push_back(s.Scheduled());
        EXPECT_GE(wait, s.Scheduled() / 2);
        EXPECT_LE(wait, s.Scheduled());
    }
    EXPECT_EQ(scheduled, (std::vector<int>{60000, 90000, 120000, 150000, 180000, 210000, 240000,
                                           270000, 300000, 300000, 300000}));
    EXPECT_EQ(s.Connected(), 5000);
    EXPECT_LE(s.AttemptStarted(), 35000);
    EXPECT_EQ(s.Scheduled(), 35000);
    // After the network came back the schedule starts over from one step.
    s.NetworkUp();
    EXPECT_EQ(s.Scheduled(), 30000);
    s.AttemptStarted();
    EXPECT_EQ(s.Scheduled(), 60000);
    s.SetScheduled(300000);
    s.AttemptStarted();
    EXPECT_EQ(s.Scheduled(), 300000);
}

TEST(ReconnectSchedule, WithoutARandomSourceTheWaitsAreTheFixedSchedule) {
    S s(nullptr);
    EXPECT_EQ(s.Dropped(), 30000);
    EXPECT_EQ(s.AttemptStarted(), 60000);
    EXPECT_EQ(s.Draw(90000), 90000);
    EXPECT_EQ(s.NetworkUp(), 0);
    EXPECT_EQ(s.CatchUpPhase(), 300000);
    EXPECT_EQ(s.RetryAfter(30000), 30000);
    EXPECT_EQ(s.RetryAfter(-5), 1000);
    EXPECT_EQ(s.RetryAfter(700000), 600000);
}

// The share of the busiest second among the attempts of fifty shops that lose the service at
// once while it refuses them: the first attempts alone, and the first four of each shop.
struct Busiest {
    double first;
    double all;
};

Busiest busiestSecond(QRandomGenerator* random) {
    std::map<int, int> first, all;
    for (int shop = 0; shop < 50; ++shop) {
        S s(random);
        int at = s.Dropped();
        ++first[at / 1000];
        for (int attempt = 0; attempt < 4; ++attempt) {
            ++all[at / 1000];
            at += s.AttemptStarted();
        }
    }
    const auto top = [](const std::map<int, int>& bins) {
        int most = 0;
        for (const auto& [second, count] : bins)
            most = std::max(most, count);
        return most;
    };
    return {top(first) / 50.0, top(all) / 200.0};
}

TEST(ReconnectSchedule, FiftyShopsDroppedTogetherSpreadTheirAttempts) {
    QRandomGenerator random(20261215);
    const Busiest spread = busiestSecond(&random);
    EXPECT_LE(spread.first, 0.2);
    EXPECT_LE(spread.all, 0.2);
    // The fixed schedule puts them all into one second: what the drawing is for.
    EXPECT_EQ(busiestSecond(nullptr).first, 1.0);
}
} // namespace
