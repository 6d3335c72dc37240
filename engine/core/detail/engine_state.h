// The running engine's world state. Internal to engine/core: other layers use the public APIs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/coroutine.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"

namespace OvraEngine {

class Component;
class GameObject;
class ScriptBehaviour;

class CoroutineState {
public:
    ScriptBehaviour* owner = nullptr;
    WeakRef<ScriptBehaviour> owner_ref;
    Coroutine::Handle handle;
    std::unique_ptr<CoroutineSource> source;

    YieldInstruction wait;
    double due = 0.0;           // Seconds / SecondsRealtime
    int yield_frame = 0;        // frame in which the current wait began
    int end_of_frame = 0;       // EndOfFrame: the frame whose end it waits for
    uint64_t fixed_serial = 0;  // FixedUpdate: fixed steps done when the wait began
    int resumed_frame = -1;

    bool started = false;
    bool finished = false;
    bool running = false;
    bool stop_requested = false;

    void DestroyFrame();
    ~CoroutineState() { DestroyFrame(); }
};

// Behaviours active, enabled and started, per message. Removal leaves a hole so a dispatch in
// progress never sees elements move; holes are closed after the dispatch.
struct DispatchList {
    std::vector<ScriptBehaviour*> items;
    size_t holes = 0;
    int depth = 0;  // dispatches in progress

    void Add(ScriptBehaviour* b, int& slot);
    void Remove(int& slot);
    void Compact(int which);
};

template <class F>
struct HandlerList {
    std::vector<std::pair<int, std::shared_ptr<F>>> items;

    int Add(int id, F fn) {
        items.emplace_back(id, std::make_shared<F>(std::move(fn)));
        return id;
    }
    bool Remove(int id) {
        return std::erase_if(items, [id](const auto& p) { return p.first == id; }) > 0;
    }
    // Calls every handler on a snapshot (handlers may add or remove handlers); exceptions are
    // logged and the rest still run.
    template <class... A>
    void Call(A&&... args) {
        auto snapshot = items;
        for (auto& [id, fn] : snapshot) {
            try {
                (*fn)(args...);
            } catch (const std::exception& e) {
                Debug::LogException(e);
            } catch (...) {
                Debug::LogException("UnknownException", "handler failed");
            }
        }
    }
};

struct InvokeEntry {
    uint64_t id = 0;
    ScriptBehaviour* owner = nullptr;
    WeakRef<ScriptBehaviour> owner_ref;
    std::function<void()> fn;
    double due = 0.0;
    double repeat = -1.0;  // < 0: once
    std::string name;
    bool cancelled = false;
};

struct DestroyEntry {
    WeakRef<Object> object;
    double due = 0.0;
};

struct HookEntry {
    int id = 0;
    int order = 0;
    uint64_t seq = 0;
    std::shared_ptr<std::function<void()>> fn;
};

struct TimeState {
    double time = 0.0;
    double unscaled_time = 0.0;
    double realtime = 0.0;
    double fixed_time = 0.0;
    double level_load_time = 0.0;
    float delta = 0.0f;
    float unscaled_delta = 0.0f;
    float smooth_delta = 0.0f;
    float fixed_delta = 0.02f;
    float maximum_delta = 1.0f / 3.0f;
    float time_scale = 1.0f;
    int frame_count = 0;
    bool in_fixed = false;
    uint64_t fixed_serial = 0;
};

struct AppState {
    std::string data_path;
    std::string persistent_data_path;
    std::string streaming_assets_path;
    std::string temporary_cache_path;
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    std::string version = "1.0";
    std::string identifier = "com.ovra.client";
    std::string product_name = "ovra";
    bool is_playing = true;
    bool focused = true;
    bool paused = false;
    int target_frame_rate = -1;
    bool run_in_background = false;
    bool quit_requested = false;
    int exit_code = 0;
    HandlerList<std::function<bool()>> wants_to_quit;
    HandlerList<std::function<void()>> quitting;
    HandlerList<std::function<void(bool)>> focus_changed;
    HandlerList<std::function<void(bool)>> pause_changed;
    HandlerList<std::function<void()>> low_memory;
    HandlerList<std::function<void(bool)>> audio_changed;
    std::vector<std::pair<int, int>> log_handlers;  // our id -> Debug handler id
};

struct QualityState {
    float lod_bias = 1.0f;
    int maximum_lod_level = 0;
    int master_texture_limit = 0;
    int vsync_count = 0;
    int anti_aliasing = 0;
    float shadow_distance = 40.0f;
    int pixel_light_count = 1;
    std::vector<std::string> names{"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    int level = 3;
};

struct SystemState {
    int system_memory_size = 4096;
    int graphics_memory_size = 1024;
    int processor_count = 8;
    bool supports_instancing = true;
    bool supports_compute_shaders = true;
    int max_texture_size = 8192;
    bool is_32bit = sizeof(void*) == 4;
    std::string device_model = "Ovra Headless";
    std::string device_name = "ovra";
    std::string device_unique_identifier = "00000000000000000000000000000000";
    std::string operating_system = "Linux";
    std::string graphics_device_name = "Ovra Software Rasteriser";
};

struct ScreenState {
    int width = 1280;
    int height = 720;
    float dpi = 160.0f;
    int sleep_timeout = -2;
    bool full_screen = true;
};

struct SceneOp {
    std::shared_ptr<AsyncOperation> op;
    std::string name;
    LoadSceneMode mode = LoadSceneMode::Single;
    Scene* unload = nullptr;  // set for unloads
    int frame = 0;
};

struct EngineState {
    TimeState time;
    AppState app;
    QualityState quality;
    SystemState system;
    ScreenState screen;

    // Scenes: every scene ever made stays here (pointers stay valid); `loaded` in load order.
    std::vector<std::unique_ptr<Scene>> scenes;
    std::vector<Scene*> loaded;
    Scene* active_scene = nullptr;
    Scene* dont_destroy_scene = nullptr;
    Scene* populating = nullptr;  // the scene a loader is filling: default for new objects
    int next_scene_handle = 1;
    SceneManager::SceneLoader loader;
    HandlerList<std::function<void(Scene*, LoadSceneMode)>> scene_loaded;
    HandlerList<std::function<void(Scene*)>> scene_unloaded;
    HandlerList<std::function<void(Scene*, Scene*)>> active_scene_changed;
    std::vector<SceneOp> scene_ops;

    DispatchList lists[4];  // Update, FixedUpdate, LateUpdate, OnGUI
    std::vector<WeakRef<ScriptBehaviour>> pending_start;

    std::vector<std::shared_ptr<CoroutineState>> coroutines;
    std::vector<InvokeEntry> invokes;
    uint64_t next_invoke_id = 1;
    std::vector<DestroyEntry> destroys;

    std::vector<HookEntry> hooks[static_cast<int>(FramePhase::EndOfFrame) + 1];
    uint64_t next_hook_seq = 1;

    std::shared_ptr<Clock> clock;
    double last_clock = 0.0;

    uint64_t transform_stamp = 1;
    int next_handler_id = 1;
    bool in_frame = false;
    FramePhase phase = FramePhase::EarlyUpdate;

    int NewHandlerId() { return next_handler_id++; }
};

// Engine-internal operations shared by the core's source files.
namespace detail {

EngineState& State();

void OnComponentEnabled(Component* c);
void OnComponentDisabled(Component* c);
void ForgetBehaviour(ScriptBehaviour* b);
// A behaviour that does not override a message leaves that message's list for good.
void DropMessage(ScriptBehaviour* b, int which);  // dispatch lists, pending start, invokes, coroutines
void StopCoroutinesOf(ScriptBehaviour* b);
void ResumeCoroutine(const std::shared_ptr<CoroutineState>& s);
void DestroyNow(Object* obj);
void RunHooks(FramePhase phase);
void ProcessSceneOps();
void MoveToDontDestroyOnLoad(GameObject* root);
// Calls fn for every active-and-enabled ScriptBehaviour of the loaded scenes.
void SendToBehaviours(const std::function<void(ScriptBehaviour*)>& fn);
// Calls a message, logging an exception instead of letting it escape.
template <class F>
void Guarded(const Object* context, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Debug::LogException(e, context);
    } catch (...) {
        Debug::LogException("UnknownException", "a callback threw a non-standard exception", {}, context);
    }
}

}  // namespace detail
}  // namespace OvraEngine
