#pragma once

#include <QStringList>

#include <cstdio>
#include <optional>

class QCommandLineParser;

// The options every program answers before it starts, wakes or installs anything: --help (or -h)
// prints the usage and --version the version, both on standard output, and the program ends
// with 0; an unknown option prints the usage on standard error and the program ends with 2.
// Without a parser of the program's own (below), only arguments beginning with "--" are options,
// and only before the first argument that does not (or "--"): the positional arguments a
// program takes keep their meaning.
struct ProgramUsage {
    // The program's name, first word of the version line.
    const char* name;
    // The command lines after "usage: ", each ending with a new line.
    const char* synopsis;
    // What the program does and its options, each line ending with a new line.
    const char* about;
    // The program's own options, without a value.
    QStringList flags = {};
    // Its options that take a value, as "--dir X" or "--dir=X".
    QStringList valueOptions = {};
    // A program that reads its options with a parser of its own gives it here, with every
    // option it takes, instead of flags and valueOptions: the parser then checks them all
    // (anywhere on the command line), and what it refuses is an unknown option. The parser
    // holds the program's options afterwards.
    QCommandLineParser* parser = nullptr;
};

// The usage as --help prints it, for a program that finds its arguments wrong later.
void PrintProgramUsage(FILE* to, const ProgramUsage& usage);

// The exit status when the program is to end at once, nothing when it is to run.
std::optional<int> AnswerProgramOptions(int argc, const char* const* argv,
                                        const ProgramUsage& usage);
