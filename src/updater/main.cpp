#include "platform/ProcessPrivacy.h"
#include "platform/ProgramEnd.h"
#include "platform/ProgramOptions.h"
#include "updater/Relvane.h"

int main(int argc, char** argv) {
    ProcessPrivacy::Apply();
    const ProgramUsage usage{
        "Relvane", "Relvane PROGRAM-NAME PROGRAM-FILE [ARGUMENT]\n",
        "The updater started with the desktop session: installs a newer published version of\n"
        "the program when there is one, and otherwise starts PROGRAM-NAME/PROGRAM-FILE beside\n"
        "it, handing it ARGUMENT.\n"};
    if (const auto rc = AnswerProgramOptions(argc, argv, usage))
        return *rc;
    return ProgramEnd::Finish(RunRelvane(argc, argv));
}
