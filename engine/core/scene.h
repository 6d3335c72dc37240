// Scenes and the scene manager. Scenes are owned by the running Engine; a Scene pointer stays
// valid for the engine's whole life (an unloaded scene answers isLoaded() false and has no
// objects), so notifications and handles never see a dangling scene.
//
// Loading the contents of an authored scene is the asset layer's job: it installs a loader that
// populates a freshly created scene by name or path.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/coroutine.h"

namespace OvraEngine {

class GameObject;
struct EngineAccess;

enum class LoadSceneMode { Single = 0, Additive = 1 };

class Scene {
public:
    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    const std::string& path() const { return path_; }
    void set_path(std::string p) { path_ = std::move(p); }
    int buildIndex() const { return build_index_; }
    void set_buildIndex(int i) { build_index_ = i; }  // for the loader
    bool isLoaded() const { return loaded_; }
    int handle() const { return handle_; }
    bool IsValid() const { return handle_ != 0; }
    int rootCount() const { return static_cast<int>(roots_.size()); }
    // Root objects in order.
    std::vector<GameObject*> GetRootGameObjects() const { return roots_; }

private:
    friend class SceneManager;
    friend class GameObject;
    friend class Transform;
    friend class Engine;
    friend struct EngineAccess;
    friend struct SceneAccess;
    std::string name_;
    std::string path_;
    int build_index_ = -1;
    int handle_ = 0;
    bool loaded_ = false;
    std::vector<GameObject*> roots_;
};

class SceneManager {
public:
    // Fills a newly created scene from the authored scene named by `nameOrPath`; answers false
    // when there is no such scene (the load then fails with an error).
    using SceneLoader = std::function<bool(Scene& scene, std::string_view nameOrPath)>;

    static Scene* GetActiveScene();
    // False (nothing changes) for a scene that is not loaded.
    static bool SetActiveScene(Scene* scene);
    // A new empty loaded scene; a name already used by a loaded scene is an error (null).
    static Scene* CreateScene(std::string name);
    static int sceneCount();
    static Scene* GetSceneAt(int index);
    static Scene* GetSceneByName(std::string_view name);
    static Scene* GetSceneByPath(std::string_view path);
    // The scene holding objects marked DontDestroyOnLoad (created on first use).
    static Scene* DontDestroyOnLoadScene();

    // Loads at once. Single: every loaded scene is unloaded (objects destroyed, except those
    // that survive loads), the new scene becomes active. Additive: added, active one unchanged.
    // Null (error logged) when the loader is missing or fails; then nothing changes. Called
    // during a frame, the old scenes' objects are destroyed at the end of that frame.
    static Scene* LoadScene(std::string_view nameOrPath, LoadSceneMode mode = LoadSceneMode::Single);
    // The same, carried out by the frame driver in the next frame's async phase (or when
    // allowSceneActivation becomes true).
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view nameOrPath,
                                                          LoadSceneMode mode = LoadSceneMode::Single);
    // Destroys the scene's objects and removes it. The last loaded scene cannot be unloaded
    // (error, false).
    static bool UnloadScene(Scene* scene);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene* scene);

    static void SetSceneLoader(SceneLoader loader);

    // Notifications; answer ids for removal.
    static int AddSceneLoaded(std::function<void(Scene*, LoadSceneMode)> fn);
    static int AddSceneUnloaded(std::function<void(Scene*)> fn);
    static int AddActiveSceneChanged(std::function<void(Scene* previous, Scene* next)> fn);
    static void RemoveHandler(int id);
};

}  // namespace OvraEngine
