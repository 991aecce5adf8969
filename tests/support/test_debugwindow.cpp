// The trace channel's window: one window, its lines, Clear and Ctrl+A.
#include "support/DebugMemoWindow.h"
#include "support/uDebugWin.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

// Follows lines from the trace channel into its memo window. Install comes before UseDebugWin,
// after which the window exists; entries appear once the event loop has run, hence the short waits
// before the text is read. The last part clears the memo through its popup menu and checks that
// new lines still arrive.
TEST(DebugWindow, ShowsLinesClearsAndSelectsAllWithCtrlAOnly) {
    TDebugWindow::Reset();
    DebugMemoWindow::Install();
    TDebugWindow::UseDebugWin();
    TDebugWindow::UseDebugWin();
    DebugMemoWindow* w = DebugMemoWindow::instance();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "디버그 메세지 확인창");
    EXPECT_TRUE(w->MemoMsg->isReadOnly());

    // Lines from another thread reach the window through its event loop.
    std::thread([] { TDebugWindow::Add("from the worker"); }).join();
    TDebugWindow::Add("from the UI");
    QTest::qWait(50);
    const QStringList shown = w->MemoMsg->toPlainText().split('\n');
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].endsWith(" from the worker"));
    EXPECT_TRUE(shown[1].endsWith(" from the UI"));

    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool selectsAll;
    } cases[] = {
        {Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::ControlModifier | Qt::AltModifier, false},
        {Qt::ControlModifier, true},
    };
    for (const Case& c : cases) {
        // Moving the cursor drops the selection left by the case before.
        w->MemoMsg->moveCursor(QTextCursor::End);
        QTest::keyClick(w->MemoMsg, Qt::Key_A, c.modifiers);
        // Lengths are compared and not texts, because selectedText() has U+2029 where the plain
        // text has a line break.
        EXPECT_EQ(w->MemoMsg->textCursor().selectedText().size() ==
                      w->MemoMsg->toPlainText().size(),
                  c.selectsAll);
    }

    ASSERT_EQ(w->PopupMenu->actions().size(), 1);
    EXPECT_EQ(w->PopupMenu->actions()[0]->text(), "Clear");
    w->PopupMenu->actions()[0]->trigger();
    QTest::qWait(50);
    EXPECT_TRUE(w->MemoMsg->toPlainText().isEmpty());
    TDebugWindow::Add("after clear");
    QTest::qWait(50);
    EXPECT_TRUE(w->MemoMsg->toPlainText().endsWith(" after clear"));
    // No line break means the cleared lines left no empty line behind.
    EXPECT_EQ(w->MemoMsg->toPlainText().count('\n'), 0);
    delete w;
    TDebugWindow::Reset();
}
