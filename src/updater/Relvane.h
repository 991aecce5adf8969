#pragma once

// Relvane's run: updates the program named on the command line or starts it.
int RunRelvane(int argc, char** argv);
