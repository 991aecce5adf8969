#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The developer's trace channel. Inert until UseDebugWin; then every Add appends a line
// "hh:mm:ss text" to the memo window and, after UseFileSave, rewrites debug.txt beside the
// program. Add is safe from any thread: lines keep call order and never interleave. A text
// longer than 8 KiB (UTF-8) is kept cut, followed by "… (<total> bytes)".
class TDebugWindow {
public:
    static void Add(const QString& Data);
    static void UseDebugWin();
    static void UseFileSave();

    // The lines held so far (what the memo shows), and Clear of the memo's menu.
    static QStringList Lines();
    static void Clear();
    // Whether Add records anything: lets a caller skip building a costly line.
    static bool IsActive();
    // Counts the Clears, so a view can tell new lines from a new start.
    static int ClearCount();

    // The window library registers how the memo window is made; without it the log still
    // keeps its lines (core tests, headless tools).
    using ViewFactory = std::function<void()>;
    static void SetViewFactory(ViewFactory factory);
    // Called (on any thread) after each Add; the memo window hooks in here.
    using LineListener = std::function<void()>;
    static void SetLineListener(LineListener listener);

    // Where debug.txt goes (the program's folder); tests point it elsewhere.
    static void SetFilePath(const QString& path);

    // Back to the state at start (tests only).
    static void Reset();
};
