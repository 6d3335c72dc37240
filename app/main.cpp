// gameclient: the headless player. Everything but the process wiring lives in runner.cpp.
#include <iostream>
#include <string>
#include <vector>

#include "app/runner.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ovra::InstallInterruptHandler();
    return ovra::RunMain(args, std::cout, std::cerr);
}
