// Feeds arbitrary text to the authored-document reader: parsed as JSON, then read as a scene, a
// prefab, a bare object tree and a data asset, with the engine's own component types (render,
// physics, animation, canvas UI) registered so their field declarations see the bytes too. Each
// input gets a fresh world, so nothing one input builds is seen by the next, and leaks show.
//
//   build-fuzz/fuzz/fuzz_authored_document fuzz/corpus/authored_document
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/animation/animator.h"
#include "engine/core/core.h"
#include "engine/core/log.h"
#include "engine/physics/collider.h"
#include "engine/render/renderer.h"
#include "engine/serialize/serialize.h"
#include "engine/ui/ui_types.h"

using namespace OvraEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        Debug::SetConsoleOutput(false);
        Debug::SetFilterLogType(LogType::Error);
        InitializeAuthoredData();
        RegisterRenderTypes();
        RegisterPhysicsTypes();
        RegisterAnimationTypes();
        RegisterUITypes();
        return true;
    }();
    (void)init;

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = ParseDocument(text, "scene 'fuzz.json'");
    if (!doc) return 0;

    Engine engine;
    ReadScene(*doc, SceneManager::CreateScene("fuzz"), "scene 'fuzz.json'");
    ReadPrefab(*doc, "prefab 'fuzz.json'");
    ReadObjectTree(*doc, "prefab 'fuzz.json'");
    // A document that holds objects under "roots" or "root" also reaches the tree reader directly.
    if (doc->is_object()) {
        if (auto it = doc->find("root"); it != doc->end()) ReadObjectTree(*it, "prefab 'fuzz.json'");
    }
    if (auto asset = ReadDataAsset(*doc, "asset 'fuzz.json'")) {
        WriteDataAsset(*asset);
    }
    // Whatever was built must also write back out and copy.
    for (int i = 0; i < SceneManager::sceneCount(); ++i) {
        Scene* scene = SceneManager::GetSceneAt(i);
        WriteScene(*scene);
        for (GameObject* root : scene->GetRootGameObjects()) Instantiate(root);
    }
    engine.Tick(0.02);
    return 0;
}
