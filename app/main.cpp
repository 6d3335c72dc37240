// gameclient: the headless player. Everything but the process wiring lives in runner.cpp.
//
// This is the one place that knows every layer: it registers the engine's component types (so
// authored scenes can name them before anything else touches those types) and adds the
// script binders of the layers above the framework, which the framework cannot name itself.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/runner.h"
#include "engine/animation/animator.h"
#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_types.h"
#include "framework/entry/game_entry.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/asset_bundle_set.h"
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

// The bundle mask byte and key prefix must match the tools that built the shipped files; both
// can be set from the environment (OVRA_BUNDLE_MASK, decimal or 0x hex; OVRA_BUNDLE_KEY_PREFIX).
// A mask that is not a byte stops the start: every masked file would read as garbage.
bool ApplyBundleSettings() {
    if (const char* mask = std::getenv("OVRA_BUNDLE_MASK"); mask && *mask) {
        std::optional<uint8_t> value = ovra::AssetBundles::ABFileStream::ParseMask(mask);
        if (!value) {
            std::cerr << "gameclient: OVRA_BUNDLE_MASK '" << mask << "' is not a byte (0-255, or 0x00-0xff)\n";
            return false;
        }
        ovra::AssetBundles::ABFileStream::SetMask(*value);
    }
    if (const char* prefix = std::getenv("OVRA_BUNDLE_KEY_PREFIX"); prefix && *prefix)
        ovra::AssetBundles::AssetBundleManager::SetKeyPrefix(prefix);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!ApplyBundleSettings()) return ovra::kExitUsage;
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
