/*
 * Applies process privacy before anything else, then lets the command line answer; an answered
 * option ends the process with its own exit code, and the application never starts.
 */
#include "app/Program.h"
#include "platform/ProcessPrivacy.h"
#include "platform/ProgramEnd.h"
#include "platform/ProgramOptions.h"

int main(int argc, char** argv) {
    ProcessPrivacy::Apply();
    const ProgramUsage usage{
        "BrivantaOrder", "BrivantaOrder\n",
        "The shop's order notifier: signs the shop in, announces its new orders and prints\n"
        "their receipts. It takes no arguments; a second start brings the running copy to\n"
        "the front.\n"};
    if (const auto rc = AnswerProgramOptions(argc, argv, usage))
        return *rc;
    return ProgramEnd::Finish(RunBrivantaOrder(argc, argv));
}
