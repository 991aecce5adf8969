#pragma once

#include <functional>

// The moments a notifier has done its job, told from where they happen (the print path, the
// sign-in window) to whoever weighs a new version's trial, without either knowing the other.
namespace WorkDone {
enum class Kind { OrderPrinted, SignInAnswered };
// Called on the UI thread; does nothing while nobody listens.
void Note(Kind kind);
// One listener at a time; an empty function stops listening.
void SetListener(std::function<void(Kind)> listener);
} // namespace WorkDone
