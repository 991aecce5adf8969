#pragma once

// Where a program without a console of its own (a Windows desktop program) was started from a
// console, its answers to --help and --version go there; elsewhere standard output is kept.
namespace ParentConsole {
void Attach();
}
