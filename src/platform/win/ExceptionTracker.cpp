#include "platform/ExceptionTracker.h"

#include <mutex>
#include <utility>
#include <vector>

// The throw-time hook on Windows (the C++ runtime's throw entry point in the DLL, with
// module+offset frames) comes with the Windows exception capture; the notifiers are kept so
// the capture's callers stay the same, and exceptions reach them through the event loop's
// handler meanwhile.
namespace {
struct Registry {
    std::mutex mutex;
    std::vector<std::pair<int, ExceptionTracker::Notifier>> notifiers;
    int nextId = 1;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

thread_local bool inNotifier = false;
} // namespace

void ExceptionTracker::install() {}

int ExceptionTracker::AddNotifier(Notifier notifier) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const int id = r.nextId++;
    r.notifiers.emplace_back(id, std::move(notifier));
    return id;
}

void ExceptionTracker::RemoveNotifier(int id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.notifiers, [id](const auto& entry) { return entry.first == id; });
}

bool ExceptionTracker::InNotifier() {
    return inNotifier;
}

void ExceptionTracker::SetInNotifier(bool on) {
    inNotifier = on;
}
