/*
 * Shows the trace channel's lines in a top-level text window. Install gives TDebugWindow two
 * callbacks: one builds and shows the window unless it exists already, the other queues a refresh
 * to the window's own thread. No text travels with that call; refresh() fetches the channel's
 * lines itself and works out from shownLines and shownClears what is still to be appended.
 */
#include "support/DebugMemoWindow.h"

#include "support/uDebugWin.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Becomes null by itself when the window is destroyed, after which the factory builds a new one
// and the listener does nothing.
QPointer<DebugMemoWindow> theWindow;
}

DebugMemoWindow::DebugMemoWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("디버그 메세지 확인창"));
    resize(491, 260);
    MemoMsg = new QPlainTextEdit(this);
    MemoMsg->setReadOnly(true);
    MemoMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoMsg->setContextMenuPolicy(Qt::CustomContextMenu);
    MemoMsg->installEventFilter(this);
    PopupMenu = new QMenu(this);
    PopupMenu->addAction(QStringLiteral("Clear"), this, &DebugMemoWindow::Clear1Click);
    connect(MemoMsg, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu->popup(MemoMsg->mapToGlobal(pos)); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MemoMsg);
    // Picks up lines that were traced before the window existed.
    refresh();
}

void DebugMemoWindow::Install() {
    TDebugWindow::SetViewFactory([] {
        if (theWindow)
            return;
        theWindow = new DebugMemoWindow();
        theWindow->show();
    });
    // Lines may come from the reconnect worker: the window is refreshed on its own thread.
    TDebugWindow::SetLineListener([] {
        if (!theWindow)
            return;
        QMetaObject::invokeMethod(
            theWindow.data(),
            [] {
                if (theWindow)
                    theWindow->refresh();
            },
            Qt::QueuedConnection);
    });
}

DebugMemoWindow* DebugMemoWindow::instance() {
    return theWindow.data();
}

void DebugMemoWindow::Clear1Click() {
    // Empties the channel, not the memo; the memo follows in refresh(), which sees the changed
    // clear count.
    TDebugWindow::Clear();
}

bool DebugMemoWindow::MemoMsgKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Other modifier bits, such as the keypad one, are masked out so they cannot spoil the
    // comparison with plain Ctrl.
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (key == Qt::Key_A && relevant == Qt::ControlModifier) {
        MemoMsg->selectAll();
        return true;
    }
    return false;
}

bool DebugMemoWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MemoMsg && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (MemoMsgKeyDown(key->key(), key->modifiers()))
            return true;
        // Ctrl+Shift+A and the like must not fall through to the editor's own select-all.
        if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DebugMemoWindow::refresh() {
    // Only the lines added since the last refresh are appended, so a long trace stays cheap.
    const int clears = TDebugWindow::ClearCount();
    const QStringList lines = TDebugWindow::Lines();
    // The size alone would miss a clear followed by many new lines: with 5 shown, then a clear and
    // 7 new ones, 7 is not below 5 and just the last two would be appended. The clear count
    // catches that case.
    if (clears != shownClears || lines.size() < shownLines) {
        MemoMsg->clear();
        shownLines = 0;
        shownClears = clears;
    }
    for (int i = shownLines; i < lines.size(); ++i)
        MemoMsg->appendPlainText(lines[i]);
    shownLines = int(lines.size());
}
