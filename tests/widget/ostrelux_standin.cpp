// Stand-in for the order browser: appends its process id and arguments to "<own file>.args"
// (one record per start: "pid <n>", then one line per argument, then "end"), then waits to be
// ended, at most two minutes. Given "--address-file FILE", it takes the file as the real one
// does, and records "file <mode in octal> <content>" before "end".
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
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
        if (argc == 3 && std::string(argv[1]) == "--address-file") {
            struct stat st {};
            std::ifstream in(argv[2]);
            std::stringstream text;
            text << in.rdbuf();
            if (::stat(argv[2], &st) == 0) {
                char mode[16];
                std::snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 07777));
                out << "file " << mode << " " << text.str() << "\n";
                ::unlink(argv[2]);
            }
        }
        out << "end\n";
    }
    ::alarm(120);
    for (;;)
        ::pause();
}
