#pragma once

#include "platform/ExceptionInfo.h"

#include <functional>

// Sees every C++ exception when it is thrown, on the throwing thread, before any handler runs,
// whether or not something catches it: the program provides the runtime's throw entry point
// (__cxa_throw), calls the registered notifiers and forwards to the runtime's own.
// While a thread runs the notifiers, exceptions raised on that thread (a failing report post,
// say) are not passed to the notifiers again.
class ExceptionTracker {
public:
    using Notifier = std::function<void(const ExceptionInfo&)>;

    // Readies the hook (the runtime's entry point, the unwinder). Calling it also keeps the
    // hook's object file in the program.
    static void install();
    // Notifiers run synchronously on the raising thread, in the order they were added. An
    // exception that escapes a notifier is dropped. Returns an id for RemoveNotifier.
    static int AddNotifier(Notifier notifier);
    static void RemoveNotifier(int id);
    // True while this thread runs the notifiers.
    static bool InNotifier();
    // Lets a thread that works for a notifier (a report post) share the guard.
    static void SetInNotifier(bool on);
};
