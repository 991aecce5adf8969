#include "support/WorkDone.h"

namespace {
std::function<void(WorkDone::Kind)>& listener() {
    static std::function<void(WorkDone::Kind)> f;
    return f;
}
} // namespace

namespace WorkDone {
void Note(Kind kind) {
    if (listener())
        listener()(kind);
}

void SetListener(std::function<void(Kind)> f) {
    listener() = std::move(f);
}
} // namespace WorkDone
