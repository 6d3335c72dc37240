#include "framework/resources/prefab_preloader.h"

#include "engine/serialize/fields.h"

namespace ovra {

void RegisterResourceTypes() {
    static const bool once = [] {
        OvraEngine::DeclareComponent<PrefabPreloader, OvraEngine::ScriptBehaviour>("ovra.PrefabPreloader")
            .Field("preload_prefabs_", &PrefabPreloader::preload_prefabs_);
        return true;
    }();
    (void)once;
}

PrefabPreloader::PrefabPreloader() { RegisterResourceTypes(); }

}  // namespace ovra
