#pragma once

#include <QWidget>

class QMenu;
class QPlainTextEdit;

// The trace channel's window "디버그 메세지 확인창": a read-only memo with Clear and Ctrl+A.
class DebugMemoWindow : public QWidget {
    Q_OBJECT
public:
    explicit DebugMemoWindow(QWidget* parent = nullptr);

    // Registers the window with the trace channel, so UseDebugWin makes and shows one.
    static void Install();
    static DebugMemoWindow* instance();

    QPlainTextEdit* MemoMsg = nullptr;
    QMenu* PopupMenu = nullptr;

    void Clear1Click();
    // Ctrl+A (without Shift or Alt) selects the whole text; true when the key was taken.
    bool MemoMsgKeyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    int shownLines = 0;
    int shownClears = 0;
};
