#include "platform/ExceptionTracker.h"

#include "platform/Demangle.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace {
// The compiler declares the entry point with an untyped type_info pointer.
using CxaThrow = void (*)(void*, void*, void (*)(void*));

// Deep enough for a handler under a few nested event loops; deeper frames are left out.
constexpr int kMaxFrames = 96;

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<int, ExceptionTracker::Notifier>> notifiers;
    int nextId = 1;
};

// Never destroyed: a throw during static destruction must still find it.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

std::atomic<int> notifierCount{0};
std::atomic<CxaThrow> realThrow{nullptr};
thread_local bool inNotifier = false;

CxaThrow resolveRealThrow() {
    CxaThrow f = realThrow.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
        realThrow.store(f, std::memory_order_release);
    }
    return f;
}

ExceptionInfo describe(void* thrown, const std::type_info* type, void* returnAddress) {
    ExceptionInfo info;
    info.className = Demangle(type->name());
    void* adjusted = thrown;
    if (typeid(std::exception).__do_catch(type, &adjusted, 1)) {
        info.hasMessage = true;
        info.message = QString::fromUtf8(static_cast<std::exception*>(adjusted)->what());
    }
    info.address = reinterpret_cast<std::uintptr_t>(returnAddress);

    void* buffer[kMaxFrames + 8];
    const int n = backtrace(buffer, kMaxFrames + 8);
    // Start at the thrower; the entries before it are this hook's own.
    int first = 0;
    while (first < n && buffer[first] != returnAddress)
        ++first;
    if (first == n) {
        info.frames.push_back(info.address - 1);
        return info;
    }
    for (int i = first; i < n && int(info.frames.size()) < kMaxFrames; ++i)
        info.frames.push_back(reinterpret_cast<std::uintptr_t>(buffer[i]) - 1);
    return info;
}

void notify(void* thrown, const std::type_info* type, void* returnAddress) {
    if (inNotifier || notifierCount.load(std::memory_order_relaxed) == 0)
        return;
    inNotifier = true;
    try {
        std::vector<ExceptionTracker::Notifier> copy;
        {
            Registry& r = registry();
            std::lock_guard lock(r.mutex);
            for (const auto& entry : r.notifiers)
                copy.push_back(entry.second);
        }
        const ExceptionInfo info = describe(thrown, type, returnAddress);
        for (const auto& notifier : copy) {
            try {
                notifier(info);
            } catch (...) {
                // A notifier's own failure must not replace the exception being raised.
            }
        }
    } catch (...) {
    }
    inNotifier = false;
}
} // namespace

extern "C" [[noreturn]] void __cxa_throw(void* thrown, void* type, void (*destructor)(void*)) {
    notify(thrown, static_cast<const std::type_info*>(type), __builtin_return_address(0));
    CxaThrow real = resolveRealThrow();
    if (!real)
        std::abort();
    real(thrown, type, destructor);
    __builtin_unreachable();
}

void ExceptionTracker::install() {
    resolveRealThrow();
    // The first backtrace loads the unwinder; do it now rather than inside a throw.
    void* buffer[2];
    backtrace(buffer, 2);
}

int ExceptionTracker::AddNotifier(Notifier notifier) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const int id = r.nextId++;
    r.notifiers.emplace_back(id, std::move(notifier));
    notifierCount.store(int(r.notifiers.size()));
    return id;
}

void ExceptionTracker::RemoveNotifier(int id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.notifiers, [id](const auto& entry) { return entry.first == id; });
    notifierCount.store(int(r.notifiers.size()));
}

bool ExceptionTracker::InNotifier() {
    return inNotifier;
}

void ExceptionTracker::SetInNotifier(bool on) {
    inNotifier = on;
}
