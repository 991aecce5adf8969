#include "platform/ProgramOptions.h"

#include "platform/BuildSettings.h"

#include <cstdio>

namespace {
constexpr int kUsageError = 2;

} // namespace

void PrintProgramUsage(FILE* to, const ProgramUsage& usage) {
    std::fprintf(to, "usage: %s       %s --help | --version\n%s", usage.synopsis, usage.name,
                 usage.about);
    std::fflush(to);
}

std::optional<int> AnswerProgramOptions(int argc, const char* const* argv,
                                        const ProgramUsage& usage) {
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--") || !arg.startsWith(QLatin1String("--")))
            break;
        if (arg == QLatin1String("--help")) {
            PrintProgramUsage(stdout, usage);
            return 0;
        }
        if (arg == QLatin1String("--version")) {
            std::printf("%s %s\n", usage.name, qPrintable(BuildSettings::version()));
            std::fflush(stdout);
            return 0;
        }
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        if (usage.valueOptions.contains(name)) {
            if (name == arg)
                ++i;
            continue;
        }
        if (usage.flags.contains(arg))
            continue;
        std::fprintf(stderr, "%s: unknown option %s\n", usage.name, argv[i]);
        PrintProgramUsage(stderr, usage);
        return kUsageError;
    }
    return std::nullopt;
}
