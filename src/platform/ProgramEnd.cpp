#include "platform/ProgramEnd.h"

// The normal exit: static destructors and the libraries' own ends run.
int ProgramEnd::Finish(int status) {
    return status;
}
