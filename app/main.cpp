// gameclient: the headless player. Everything but the process wiring lives in runner.cpp.
#include <iostream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "engine/core/game_object.h"
#include "framework/entry/game_entry.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ovra::InstallInterruptHandler();
    // The entry object starts the scripts once the start scene is in place.
    ovra::Runner::AddStartHook([](ovra::Runner&, std::ostream&) {
        OvraEngine::GameObject::Create("GameEntry")->AddComponent<ovra::GameEntry>();
        return true;
    });
    return ovra::RunMain(args, std::cout, std::cerr);
}
