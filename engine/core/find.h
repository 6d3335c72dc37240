// Whole-world searches for components by type, over every loaded scene (the scene of surviving
// objects included). Costs a walk of all game objects: for set-up code, not per frame.
#pragma once

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"

namespace OvraEngine {

template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    std::vector<T*> out;
    auto visitScene = [&](Scene* s) {
        if (!s || !s->isLoaded()) return;
        for (GameObject* root : s->GetRootGameObjects())
            for (T* t : root->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
    };
    for (int i = 0; i < SceneManager::sceneCount(); ++i) visitScene(SceneManager::GetSceneAt(i));
    visitScene(SceneManager::DontDestroyOnLoadScene());
    return out;
}

template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    auto all = FindObjectsOfType<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
}

}  // namespace OvraEngine
