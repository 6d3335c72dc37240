// gameclient: the headless player. Everything but the process wiring lives in runner.cpp.
//
// This is the one place that knows every layer: it registers the engine's component types (so
// authored scenes can name them before anything else touches those types) and adds the
// script binders of the layers above the framework, which the framework cannot name itself.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "engine/animation/animator.h"
#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_types.h"
#include "framework/entry/game_entry.h"
#include "framework/resources/prefab_preloader.h"
#include "framework/ui_input/ui_event_trigger.h"
#include "platform/sdk/services_binding.h"
#include "platform/tls/mock_ssl_binding.h"
#include "tween/tween_lua.h"
#include "tween/ui/ui_anim_lua.h"

namespace {

void InstallLayers() {
    OvraEngine::RegisterRenderTypes();
    OvraEngine::RegisterUITypes();
    OvraEngine::RegisterPhysicsTypes();
    OvraEngine::RegisterAnimationTypes();
    ovra::RegisterUIInputTypes();
    ovra::RegisterResourceTypes();
    ovra::Tweening::AddTweenBinder();
    ovra::Tweening::InstallUIAnim();
    ovra::AddTlsScriptBinder();
    ovra::InstallPlatformServices();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ovra::InstallInterruptHandler();
    InstallLayers();
    // The entry object starts the scripts once the start scene is in place.
    ovra::Runner::AddStartHook([](ovra::Runner& runner, std::ostream&) {
        auto* entry = OvraEngine::GameObject::Create("GameEntry")->AddComponent<ovra::GameEntry>();
        if (const double limit = runner.options().watchdog_seconds; entry && limit > 0) {
            // A short limit is only useful with checks at least twice as often.
            ovra::LuaWatchdog::Options o = entry->watchdog().options();
            o.limit_seconds = limit;
            const auto half = std::chrono::milliseconds(std::max<long long>(1, std::llround(limit * 500.0)));
            o.period = std::min(o.period, half);
            entry->watchdog().set_options(std::move(o));
        }
        return true;
    });
    return ovra::RunMain(args, std::cout, std::cerr);
}
