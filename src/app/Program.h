#pragma once

// The notifier's entry: single instance, data module, controller, event loop.
int RunBrivantaOrder(int argc, char** argv);
