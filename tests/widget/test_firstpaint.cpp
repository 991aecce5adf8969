// Work held until a window's first paint: it runs once, after the paint, after the fallback
// for a window never painted, soon after a window let go unpainted, and never without its
// context.
#include "ui/FirstPaint.h"

#include <QTest>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

namespace {
class Painted : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};
} // namespace

TEST(FirstPaint, RunsOnceAfterThePaintOrWhenTheWindowCannotBePainted) {
    enum class Then { Show, NeverShow, DeleteWindow, DeleteContext };
    // A fallback of a minute cannot be what started the work within the wait.
    constexpr int kLate = 60000, kShort = 300;
    struct Case {
        const char* name;
        Then then;
        int fallbackMs;
        bool runs;
        bool paintedBefore;
    } cases[] = {
        {"painted", Then::Show, kLate, true, true},
        {"never painted", Then::NeverShow, kShort, true, false},
        {"window let go unpainted", Then::DeleteWindow, kLate, true, false},
        {"context gone", Then::DeleteContext, kShort, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<Painted>();
        window->resize(100, 60);
        auto context = std::make_unique<QObject>();
        int runs = 0, paintsSeen = -1;
        FirstPaint::Then(
            window.get(), context.get(),
            [&] {
                ++runs;
                paintsSeen = window ? window->paints : 0;
            },
            c.fallbackMs);
        switch (c.then) {
        case Then::Show:
            window->show();
            break;
        case Then::NeverShow:
            break;
        case Then::DeleteWindow:
            window.reset();
            break;
        case Then::DeleteContext:
            context.reset();
            break;
        }
        EXPECT_EQ(runs, 0);
        QTest::qWait(kShort + 700);
        EXPECT_EQ(runs, c.runs ? 1 : 0);
        if (c.runs) {
            EXPECT_EQ(paintsSeen > 0, c.paintedBefore);
        }
    }
}
