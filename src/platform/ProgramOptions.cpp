/*
 * Answers help, version and wrong options before the program proper starts. AnswerProgramOptions
 * either hands the whole command line to the program's own parser or walks the arguments itself
 * against flags and valueOptions; in both ways a returned status means the program ends with it,
 * and an empty result means it runs on.
 */
#include "platform/ProgramOptions.h"

#include "platform/BuildSettings.h"
#include "platform/ParentConsole.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {
constexpr int kUsageError = 2;

int printVersion(const ProgramUsage& usage) {
    std::printf("%s %s\n", usage.name, qPrintable(BuildSettings::version()));
    std::fflush(stdout);
    return 0;
}

int refuse(const ProgramUsage& usage, const QString& why) {
    std::fprintf(stderr, "%s: %s\n", usage.name, qPrintable(why));
    PrintProgramUsage(stderr, usage);
    return kUsageError;
}

// The program's parser checks every option; --help and --version are answered here.
std::optional<int> answerWithParser(int argc, const char* const* argv, const ProgramUsage& usage) {
    QCommandLineParser& parser = *usage.parser;
    const QString help = QStringLiteral("help");
    const QString version = QStringLiteral("version");
    const QString shortHelp = QStringLiteral("h");
    parser.addOption(QCommandLineOption(QStringList{shortHelp, help}));
    parser.addOption(QCommandLineOption(version));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // parse only reports errors, whereas process would print its own text and end the program, so
    // refuse decides the output and the status.
    if (!parser.parse(arguments))
        return refuse(usage, parser.errorText());
    // The first of the two given is answered, as without a parser.
    for (const QString& name : parser.optionNames()) {
        if (name == help || name == shortHelp) {
            PrintProgramUsage(stdout, usage);
            return 0;
        }
        if (name == version)
            return printVersion(usage);
    }
    return std::nullopt;
}
} // namespace

void PrintProgramUsage(FILE* to, const ProgramUsage& usage) {
    // The seven blanks bring the last command line under the first, which relies on synopsis
    // ending with a new line.
    std::fprintf(to, "usage: %s       %s -h | --help | --version\n%s", usage.synopsis, usage.name,
                 usage.about);
    std::fflush(to);
}

std::optional<int> AnswerProgramOptions(int argc, const char* const* argv,
                                        const ProgramUsage& usage) {
    if (argc > 1)
        ParentConsole::Attach();
    if (usage.parser)
        return answerWithParser(argc, argv, usage);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // -h is --help everywhere, as a shop's technician expects; no program takes it as an
        // argument.
        const bool shortHelp = arg == QLatin1String("-h");
        // -x or a file name ends the scan here, so everything from it on is left to the program
        // unchecked.
        if (!shortHelp && (arg == QLatin1String("--") || !arg.startsWith(QLatin1String("--"))))
            break;
        if (shortHelp || arg == QLatin1String("--help")) {
            PrintProgramUsage(stdout, usage);
            return 0;
        }
        if (arg == QLatin1String("--version"))
            return printVersion(usage);
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        if (usage.valueOptions.contains(name)) {
            // --dir X leaves name equal to arg, so X is skipped even if it begins with --; --dir=X
            // holds its value and skips nothing.
            if (name == arg)
                ++i;
            continue;
        }
        // The whole argument is compared, so a flag given with a value, as --flag=1, is refused.
        if (usage.flags.contains(arg))
            continue;
        return refuse(usage, QStringLiteral("unknown option ") + arg);
    }
    return std::nullopt;
}
