/*
 * Creates, loads, finds and unloads scenes, all on lists kept in the shared engine state. A scene
 * is owned by one list from its creation and enters a second, the loaded list, only once it is
 * ready; lookups read that second list and skip the special scene for objects that survive loads.
 * Loading and unloading first bring the lists and the active scene up to date and then call the
 * subscribers. The async variants only queue a request, which ProcessSceneOps later carries out
 * through the same synchronous methods.
 */
#include "engine/core/scene.h"

#include <algorithm>

#include "engine/core/detail/engine_state.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"

namespace OvraEngine {

struct SceneAccess {
    // The new scene is flagged loaded but is not yet in st.loaded, so lookups by name, path or
    // index miss it until MarkLoaded is called. LoadScene relies on this gap while the loader
    // fills the scene.
    static Scene* Make(std::string name, std::string path) {
        EngineState& st = detail::State();
        auto s = std::make_unique<Scene>();
        s->name_ = std::move(name);
        s->path_ = std::move(path);
        s->handle_ = st.next_scene_handle++;
        s->loaded_ = true;
        Scene* raw = s.get();
        st.scenes.push_back(std::move(s));
        return raw;
    }
    static void MarkLoaded(Scene* s) { detail::State().loaded.push_back(s); }
    // Inside a frame the objects go with the frame's deferred destroys, so a script that loads
    // or unloads from its own callback is not destroyed under its own feet; the scene itself
    // leaves the loaded list at once.
    static void Discard(Scene* s) {
        EngineState& st = detail::State();
        // Iterates over a copy, so the loop does not depend on roots_ staying unchanged while its
        // objects are being destroyed.
        auto roots = s->roots_;
        if (st.in_frame) {
            for (GameObject* go : roots) Object::Destroy(go);
        } else {
            for (GameObject* go : roots) detail::DestroyNow(go);
            s->roots_.clear();
        }
        // The entry in st.scenes stays, so the pointer can still be handed to the unload
        // subscribers. For a scene whose load failed the erase finds nothing, as it was never
        // marked loaded.
        s->loaded_ = false;
        std::erase(st.loaded, s);
    }
    // Expects a root object, which Object::DontDestroyOnLoad checks beforehand. The object leaves
    // its old root list before joining the new one, so it is never listed in two scenes, and
    // discarding the old scene no longer reaches it.
    static void MoveToDontDestroyOnLoad(GameObject* go) {
        Scene* target = SceneManager::DontDestroyOnLoadScene();
        Scene* from = go->scene_;
        if (from == target) return;
        if (from) std::erase(from->roots_, go);
        target->roots_.push_back(go);
        go->SetSceneRecursive(target);
    }
};

namespace {

// Returns the earliest loaded user scene other than the given one, or null. Passing null excludes
// none of them.
Scene* PickOtherLoaded(Scene* except) {
    for (Scene* s : detail::State().loaded)
        if (s != except && s != detail::State().dont_destroy_scene) return s;
    return nullptr;
}

bool IsUserScene(Scene* s) { return s && s != detail::State().dont_destroy_scene; }

}  // namespace

Scene* SceneManager::GetActiveScene() { return detail::State().active_scene; }

bool SceneManager::SetActiveScene(Scene* scene) {
    EngineState& st = detail::State();
    if (!scene || !scene->isLoaded() || scene == st.dont_destroy_scene) {
        Debug::LogError("SceneManager.SetActiveScene failed: the scene is not loaded.");
        return false;
    }
    // Choosing the scene that is already active succeeds without notifying anyone.
    if (scene == st.active_scene) return true;
    Scene* previous = st.active_scene;
    // Switched before the call, so a subscriber that asks for the active scene gets the new one.
    st.active_scene = scene;
    st.active_scene_changed.Call(previous, scene);
    return true;
}

Scene* SceneManager::CreateScene(std::string name) {
    EngineState& st = detail::State();
    if (name.empty()) {
        Debug::LogError("SceneManager.CreateScene: a scene needs a name.");
        return nullptr;
    }
    if (GetSceneByName(name)) {
        Debug::LogError(Format("SceneManager.CreateScene: a scene named '{0}' is already loaded.", name));
        return nullptr;
    }
    Scene* s = SceneAccess::Make(std::move(name), {});
    SceneAccess::MarkLoaded(s);
    // The first scene becomes active without an active-scene event; later ones leave the active
    // scene alone.
    if (!st.active_scene) st.active_scene = s;
    return s;
}

int SceneManager::sceneCount() {
    int n = 0;
    for (Scene* s : detail::State().loaded) n += IsUserScene(s);
    return n;
}

// Only user scenes advance the counter. With the surviving-objects scene, A and B loaded in that
// order, index 1 gives B. A negative or too large index matches nothing and gives null.
Scene* SceneManager::GetSceneAt(int index) {
    int i = 0;
    for (Scene* s : detail::State().loaded) {
        if (!IsUserScene(s)) continue;
        if (i++ == index) return s;
    }
    return nullptr;
}

// Loading does not refuse a name that is already loaded, so several scenes may share one; the
// earliest loaded is returned.
Scene* SceneManager::GetSceneByName(std::string_view name) {
    for (Scene* s : detail::State().loaded)
        if (IsUserScene(s) && s->name() == name) return s;
    return nullptr;
}

// Scenes made without a path hold an empty one, so an empty path is never taken as a match.
Scene* SceneManager::GetSceneByPath(std::string_view path) {
    for (Scene* s : detail::State().loaded)
        if (IsUserScene(s) && !s->path().empty() && s->path() == path) return s;
    return nullptr;
}

// Made on first request. It sits in the loaded list like the others, which is why the user-facing
// queries have to filter it out.
Scene* SceneManager::DontDestroyOnLoadScene() {
    EngineState& st = detail::State();
    if (!st.dont_destroy_scene) {
        st.dont_destroy_scene = SceneAccess::Make("DontDestroyOnLoad", {});
        SceneAccess::MarkLoaded(st.dont_destroy_scene);
    }
    return st.dont_destroy_scene;
}

Scene* SceneManager::LoadScene(std::string_view nameOrPath, LoadSceneMode mode) {
    EngineState& st = detail::State();
    const std::string request(nameOrPath);
    if (!st.loader) {
        Debug::LogError(Format("Scene '{0}' couldn't be loaded because no scene loader is installed.", request));
        return nullptr;
    }
    // The scene's name is the last path part without its extension.
    std::string name = request;
    // "Levels/Cave.scene" becomes "Cave.scene" and then "Cave". A leading dot is not taken as an
    // extension, so ".cave" stays whole, and "Levels/" leaves nothing after the slash and falls
    // back to the full request.
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    if (name.empty()) name = request;

    // Populate first, so a failed load leaves the loaded scenes as they were.
    Scene* scene = SceneAccess::Make(name, request.find('/') != std::string::npos ? request : std::string());
    // Saved and restored so that a loader which itself loads another scene gets its own populating
    // scene back afterwards.
    Scene* outer = st.populating;
    st.populating = scene;
    // Stays false unless the loader runs to its end and returns true, so a load that breaks off
    // counts as failed.
    bool ok = false;
    detail::Guarded(nullptr, [&] { ok = st.loader(*scene, request); });
    st.populating = outer;
    if (!ok) {
        SceneAccess::Discard(scene);
        Debug::LogError(Format("Scene '{0}' couldn't be loaded because it has not been added to the build settings or "
                               "the AssetBundle has not been loaded.",
                               request));
        return nullptr;
    }

    std::vector<Scene*> unloaded;
    if (mode == LoadSceneMode::Single) {
        // A copy, because Discard erases from st.loaded during the loop. The new scene is not in
        // the list yet and so cannot be discarded with the old ones.
        auto old = st.loaded;
        for (Scene* s : old)
            if (IsUserScene(s)) {
                SceneAccess::Discard(s);
                unloaded.push_back(s);
            }
    }
    SceneAccess::MarkLoaded(scene);
    Scene* previous = st.active_scene;
    // An additive load takes over as active scene only when there is no loaded one to keep, and
    // only a takeover moves the level load time.
    if (mode == LoadSceneMode::Single || !previous || !previous->isLoaded()) {
        st.active_scene = scene;
        st.time.level_load_time = Time::timeAsDouble();
    }
    // Subscribers run once the state is final, in the order unloaded, active changed, loaded.
    for (Scene* s : unloaded) st.scene_unloaded.Call(s);
    if (st.active_scene != previous) st.active_scene_changed.Call(previous, st.active_scene);
    st.scene_loaded.Call(scene, mode);
    return scene;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view nameOrPath, LoadSceneMode mode) {
    EngineState& st = detail::State();
    SceneOp op;
    op.op = std::make_shared<AsyncOperation>();
    op.name = std::string(nameOrPath);
    op.mode = mode;
    // The request frame is stored so that the operation cannot run before a later frame.
    op.frame = st.time.frame_count;
    st.scene_ops.push_back(op);
    return op.op;
}

bool SceneManager::UnloadScene(Scene* scene) {
    EngineState& st = detail::State();
    if (!scene || !scene->isLoaded() || !IsUserScene(scene)) {
        Debug::LogError("SceneManager.UnloadScene: the scene is not loaded.");
        return false;
    }
    // The surviving-objects scene does not count as another scene here, so at least one user scene
    // stays loaded.
    if (!PickOtherLoaded(scene)) {
        Debug::LogError("Unloading the last loaded scene is not supported.");
        return false;
    }
    SceneAccess::Discard(scene);
    Scene* previous = st.active_scene;
    // The discarded scene has already left the loaded list, so there is nothing to exclude.
    if (previous == scene) st.active_scene = PickOtherLoaded(nullptr);
    st.scene_unloaded.Call(scene);
    if (st.active_scene != previous) st.active_scene_changed.Call(previous, st.active_scene);
    return true;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene* scene) {
    EngineState& st = detail::State();
    // Checked now so the caller learns of a bad request at once; UnloadScene checks again when the
    // operation runs, as the scene may have been unloaded in between.
    if (!scene || !scene->isLoaded() || !IsUserScene(scene)) {
        Debug::LogError("SceneManager.UnloadSceneAsync: the scene is not loaded.");
        return nullptr;
    }
    SceneOp op;
    op.op = std::make_shared<AsyncOperation>();
    op.unload = scene;
    op.frame = st.time.frame_count;
    st.scene_ops.push_back(op);
    return op.op;
}

void SceneManager::SetSceneLoader(SceneLoader loader) { detail::State().loader = std::move(loader); }

int SceneManager::AddSceneLoaded(std::function<void(Scene*, LoadSceneMode)> fn) {
    EngineState& st = detail::State();
    return st.scene_loaded.Add(st.NewHandlerId(), std::move(fn));
}
int SceneManager::AddSceneUnloaded(std::function<void(Scene*)> fn) {
    EngineState& st = detail::State();
    return st.scene_unloaded.Add(st.NewHandlerId(), std::move(fn));
}
int SceneManager::AddActiveSceneChanged(std::function<void(Scene*, Scene*)> fn) {
    EngineState& st = detail::State();
    return st.active_scene_changed.Add(st.NewHandlerId(), std::move(fn));
}
void SceneManager::RemoveHandler(int id) {
    EngineState& st = detail::State();
    // The three lists draw their ids from the same source, so a bare id is enough. The chain stops
    // at the first list whose Remove answers true.
    st.scene_loaded.Remove(id) || st.scene_unloaded.Remove(id) || st.active_scene_changed.Remove(id);
}

void detail::MoveToDontDestroyOnLoad(GameObject* root) { SceneAccess::MoveToDontDestroyOnLoad(root); }

void detail::ProcessSceneOps() {
    EngineState& st = State();
    if (st.scene_ops.empty()) return;
    // The queue is taken out first, so requests made by loaders or subscribers during the loop
    // land in st.scene_ops and wait for a later pass.
    auto ops = std::move(st.scene_ops);
    st.scene_ops.clear();
    std::vector<SceneOp> keep;
    for (auto& op : ops) {
        // A request from frame 10 is held while the count is still 10 and can run from frame 11
        // on, if activation is allowed. A held operation does not block those behind it.
        if (op.frame >= st.time.frame_count || !op.op->allowSceneActivation()) {
            op.op->SetProgress(0.9f);
            keep.push_back(std::move(op));
            continue;
        }
        if (op.unload)
            SceneManager::UnloadScene(op.unload);
        else
            SceneManager::LoadScene(op.name, op.mode);
        // Completed whatever the load or unload returned, so a waiting caller is released after a
        // failure too.
        op.op->Complete();
    }
    // Held operations go ahead of those queued during the loop, which keeps the order of the
    // requests.
    keep.insert(keep.end(), std::make_move_iterator(st.scene_ops.begin()), std::make_move_iterator(st.scene_ops.end()));
    st.scene_ops = std::move(keep);
}

}  // namespace OvraEngine
