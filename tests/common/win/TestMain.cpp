#include <QApplication>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

// Under Wine 8 a process that made an HTTPS exchange stops for good in libstdc++-6.dll's
// DLL_PROCESS_DETACH; the result is known by then, so the test ends with it after the
// application object is gone, without the DLLs' detach.
int main(int argc, char** argv) {
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(result));
    return result;
}
