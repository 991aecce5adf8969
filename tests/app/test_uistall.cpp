// The stall probe of the application object: a handler that keeps the UI thread is noted in
// the trace with what ran, a short one or one that waits in an event loop is not.
#include "exc/OrderApplication.h"
#include "support/uDebugWin.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
enum class Handler { Sleeps, WaitsInLoop, WaitsWhileInnerSleeps };

// Handles a User event the way its case says; "inner" sleeps when its loop runs.
class Sleeper : public QObject {
    Q_OBJECT
public:
    Sleeper(const QString& name, Handler handler, int ms, QObject* parent)
        : QObject(parent), FHandler(handler), FMs(ms) {
        setObjectName(name);
    }

    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        if (FHandler == Handler::Sleeps) {
            QThread::msleep(FMs);
            return true;
        }
        if (FHandler == Handler::WaitsWhileInnerSleeps) {
            auto* inner = new Sleeper(QStringLiteral("inner"), Handler::Sleeps, FMs, this);
            QCoreApplication::postEvent(inner, new QEvent(QEvent::User));
        }
        QEventLoop loop;
        QTimer::singleShot(FMs + 50, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    }

private:
    Handler FHandler;
    int FMs;
};
} // namespace

TEST(UiStallProbe, NotesWhatKeptTheUiThread) {
    TDebugWindow::Reset();
    TDebugWindow::UseDebugWin();
    const struct {
        const char* what;
        Handler handler;
        int ms;
        // The receiver the trace names, or none when nothing is noted.
        const char* noted;
    } cases[] = {
        {"a handler that sleeps 300 ms", Handler::Sleeps, 300, R"(Sleeper "outer" of QObject)"},
        {"a handler that sleeps 1 ms", Handler::Sleeps, 1, nullptr},
        {"a handler that waits 300 ms in a local event loop", Handler::WaitsInLoop, 300, nullptr},
        {"a 300 ms handler run by another handler's local event loop",
         Handler::WaitsWhileInnerSleeps, 300, R"(Sleeper "inner" of Sleeper)"},
    };
    QObject owner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDebugWindow::Clear();
        Sleeper outer(QStringLiteral("outer"), c.handler, c.ms, &owner);
        QEvent e(QEvent::User);
        QCoreApplication::sendEvent(&outer, &e);
        const QStringList lines = TDebugWindow::Lines();
        if (!c.noted) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        const QRegularExpression line(
            QStringLiteral(R"(^\d\d:\d\d:\d\d UiStall : \d+ ms in User to %1$)")
                .arg(QRegularExpression::escape(QString::fromLatin1(c.noted))));
        EXPECT_TRUE(line.match(lines.first()).hasMatch()) << lines.first().toStdString();
    }
    TDebugWindow::Reset();
}

#include "test_uistall.moc"

int main(int argc, char** argv) {
    OrderApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
