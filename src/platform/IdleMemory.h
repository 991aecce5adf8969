#pragma once

#include <QObject>

class QTimer;

// Gives back, now and then, memory the program holds without using it.
//
// Font files: a font file is mapped, and the kernel maps 64 KB around every page read; a
// Korean font keeps its outlines spread over 4 MB, so a few dozen glyphs make most of each
// weight's file resident all day, although Qt keeps every glyph it has drawn in its own cache.
// The pages stay in the page cache, shared with other programs; a glyph drawn later reads its
// page again.
//
// The heap: what a closed window freed stays with the process until the allocator is asked to
// give its free pages back.
class IdleMemory : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstMs = 5000;
    static constexpr int kEveryMs = 60000;

    // kFirstMs after start, then every kEveryMs.
    explicit IdleMemory(QObject* parent = nullptr);

    // Every read-only mapping of a font file (.ttf, .otf, .ttc) in this process released;
    // the number of mappings.
    static int ReleaseFontPages();
    static void ReleaseFreeHeap();

private:
    QTimer* timer = nullptr;
};
