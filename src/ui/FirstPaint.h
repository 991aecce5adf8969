#pragma once

#include <functional>

class QObject;
class QWidget;

namespace FirstPaint {
// Runs work once the window has been painted the first time, so what can wait does not hold
// the first picture; at the latest after fallbackMs, or soon after the window goes unpainted.
// The work goes with context: it never runs once context is gone.
void Then(QWidget* window, QObject* context, std::function<void()> work, int fallbackMs = 2000);
} // namespace FirstPaint
