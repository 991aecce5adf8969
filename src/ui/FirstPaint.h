#pragma once

#include <functional>

class QWidget;

namespace FirstPaint {
// Runs work once the window has been painted the first time, so what can wait does not hold
// the first picture; at the latest after fallbackMs, for a window that is never painted.
void Then(QWidget* window, std::function<void()> work, int fallbackMs = 2000);
} // namespace FirstPaint
