// A scene component that keeps a list of template objects (prefabs) referenced while its scene
// object lives, so the engine's release of unused assets leaves them loaded. It has no behaviour
// of its own; the list is authored:
//
//   {"type": "ovra.PrefabPreloader", "fields": {"preload_prefabs_": ["ui_slide_panel"]}}
#pragma once

#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/script_behaviour.h"

namespace ovra {

class PrefabPreloader : public OvraEngine::ScriptBehaviour {
public:
    PrefabPreloader();

    std::vector<std::shared_ptr<OvraEngine::GameObject>> preload_prefabs_;
};

// Registers the component type with its authored field (idempotent). The runner calls it with
// the other component types so authored scenes can name it.
void RegisterResourceTypes();

}  // namespace ovra
