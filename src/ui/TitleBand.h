#pragma once

#include <QPoint>

class QLabel;
class QWidget;
class TClickArea;

// The top of the sign-in and settings windows: the dark band with the wordmark, and the close
// spot at its right end (a wide click area, and the painted cross at closeMark over it).
namespace TitleBand {
constexpr int kHeight = 57;

struct Parts {
    QWidget* band = nullptr;
    QLabel* logo = nullptr;
    TClickArea* closeArea = nullptr;
    TClickArea* closeMark = nullptr;
};

Parts Build(QWidget* window, int width, QPoint closeMark);
} // namespace TitleBand
