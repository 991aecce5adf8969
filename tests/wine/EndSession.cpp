// end-session.exe: tells the running notifier that the Windows session ends, as the system
// does at sign-out and shutdown (WM_QUERYENDSESSION, then WM_ENDSESSION), through the hidden
// window that receives them. Exit status 0 when the window took both, 2 when there is none.
#include <windows.h>

#include <cstdio>

int main() {
    HWND window = FindWindowW(L"BrivantaOrderSession", nullptr);
    if (!window) {
        std::puts("end-session: no session window");
        return 2;
    }
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                             5000, &answer) ||
        !answer) {
        std::puts("end-session: the session end was refused");
        return 1;
    }
    if (!SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                             10000, &answer)) {
        std::puts("end-session: WM_ENDSESSION was not taken");
        return 1;
    }
    std::puts("end-session: sent");
    return 0;
}
