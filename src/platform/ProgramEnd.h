#pragma once

// The program's last step once its own work is closed and written: its exit status.
namespace ProgramEnd {
int Finish(int status);
}
