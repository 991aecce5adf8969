#include "platform/ParentConsole.h"

// Standard output is the terminal's, a pipe or a file already.
void ParentConsole::Attach() {}
