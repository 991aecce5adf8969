// Stand-in for the order browser: appends its process id and arguments to "<own file>.args"
// (one record per start: "pid <n>", then one line per argument, then "end"), then waits to be
// ended, at most two minutes.
#include <csignal>
#include <fstream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    {
        std::ofstream out(std::string(self) + ".args", std::ios::app);
        out << "pid " << ::getpid() << "\n";
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
        out << "end\n";
    }
    ::alarm(120);
    for (;;)
        ::pause();
}
