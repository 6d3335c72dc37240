/*
 * Declares the preloader component with its authored list, plus the subset editor data type, once
 * per process: on the first explicit call or when the first PrefabPreloader is constructed.
 */
#include "framework/resources/prefab_preloader.h"

#include "engine/serialize/fields.h"
#include "framework/resources/asset_bundle_subset_editor_data.h"

namespace ovra {

void RegisterResourceTypes() {
    static const bool once = [] {
        OvraEngine::DeclareComponent<PrefabPreloader, OvraEngine::ScriptBehaviour>("ovra.PrefabPreloader")
            .Field("preload_prefabs_", &PrefabPreloader::preload_prefabs_);
        AssetBundles::RegisterSubsetEditorDataType();
        return true;
    }();
    (void)once;
}

PrefabPreloader::PrefabPreloader() { RegisterResourceTypes(); }

}  // namespace ovra
