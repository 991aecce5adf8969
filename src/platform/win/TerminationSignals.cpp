#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <windows.h>

#include <atomic>

// Windows ends a desktop program with WM_QUERYENDSESSION/WM_ENDSESSION to its top-level
// windows, and a console one with a control event on a thread of the system's. Both lead to the
// same handler on the UI thread as SIGTERM does on Linux.
namespace {
std::function<void()> handler;
std::atomic<bool> quitting{false};
HANDLE ended = nullptr;

void runHandler() {
    if (handler)
        handler();
}

// The system ends the process once WM_ENDSESSION returns: the clean end runs before that.
void endNow() {
    if (quitting.exchange(true))
        return;
    runHandler();
    const QDeadlineTimer deadline(5000);
    while (WaitForSingleObject(ended, 0) == WAIT_TIMEOUT && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wParam)
            endNow();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (!QCoreApplication::instance())
        return FALSE;
    if (!quitting.exchange(true))
        QMetaObject::invokeMethod(QCoreApplication::instance(), runHandler, Qt::QueuedConnection);
    // After the close, logoff and shutdown events the system ends the process on return.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(ended, 5000);
    return TRUE;
}

// A hidden top-level window: message-only windows get no session messages.
void createSessionWindow() {
    const wchar_t* className = L"BrivantaOrderSession";
    WNDCLASSW wc{};
    wc.lpfnWndProc = sessionWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    CreateWindowExW(0, className, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                    nullptr);
}
} // namespace

namespace TerminationSignals {
void install(std::function<void()> onSignal) {
    if (ended)
        return;
    handler = std::move(onSignal);
    ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { SetEvent(ended); });
    createSessionWindow();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
} // namespace TerminationSignals
