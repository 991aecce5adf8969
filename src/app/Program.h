#pragma once

#include <QString>

// The notifier's entry: single instance, data module, controller, event loop.
int RunBrivantaOrder(int argc, char** argv);
// The box of a start that finds no runtime folder of the user's alone; the reason follows it.
QString NoRuntimeFolderText();
