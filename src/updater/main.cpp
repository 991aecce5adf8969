#include "updater/Relvane.h"

int main(int argc, char** argv) {
    return RunRelvane(argc, argv);
}
