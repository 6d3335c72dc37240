// The frame driver and the owner of the world (scenes, game objects, time, application state).
//
// One Engine is current at a time; the static APIs (Time, SceneManager, GameObject::Find,
// Application...) use it. Constructing an Engine makes it current, destroying it destroys every
// object it holds and restores the previous one. Without any, a process-wide default engine is
// used, so code never meets a missing world.
//
// A frame, Tick(dt) with dt real seconds elapsed:
//   1. EarlyUpdate hooks, then AsyncCompletion hooks (asset requests, scene loads)
//   2. fixed steps while the accumulator holds fixedDeltaTime (scaled time; at most
//      maximumDeltaTime per frame): pending Starts, FixedUpdate, FixedUpdate hooks,
//      WaitForFixedUpdate resumes
//   3. pending Starts, Update, Update hooks, delayed calls (Invoke), coroutine resumes
//   4. Animation hooks (animation evaluation)
//   5. LateUpdate, LateUpdate hooks, UIRebuild hooks
//   6. PreCull, Render, PostRender hooks (cameras)
//   7. OnGUI, GUI hooks
//   8. WaitForEndOfFrame resumes, EndOfFrame hooks
//   9. deferred destroys that are due
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OvraEngine {

class GameObject;
class Object;
class Scene;
class ScriptBehaviour;
struct EngineState;

enum class FramePhase {
    EarlyUpdate,
    AsyncCompletion,
    FixedUpdate,
    Update,
    Animation,
    LateUpdate,
    UIRebuild,
    PreCull,
    Render,
    PostRender,
    GUI,
    EndOfFrame,
};

// Real time source for Tick() without an argument.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double NowSeconds() = 0;
};

class SteadyClock final : public Clock {
public:
    double NowSeconds() override;
};

// A clock that tests and the simulated runner move by hand.
class ManualClock final : public Clock {
public:
    double NowSeconds() override { return now_; }
    void Advance(double seconds) { now_ += seconds; }
    void Set(double seconds) { now_ = seconds; }

private:
    double now_ = 0.0;
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();

    // One frame of `dt` real seconds (negative is treated as 0).
    void Tick(double dt);
    // One frame, dt read from the clock (the first call measures from the clock's start).
    void Tick();
    void SetClock(std::shared_ptr<Clock> clock);

    // Hooks run in ascending `order` within their phase (equal orders: added first runs first).
    // A hook may add or remove hooks; changes apply from the next run of that phase.
    using HookId = int;
    HookId AddHook(FramePhase phase, std::function<void()> fn, int order = 0);
    void RemoveHook(HookId id);

    // Destroys every object and scene, keeps settings; a fresh empty active scene remains.
    void ResetWorld();

    bool inFrame() const;
    // Unique per engine for the process (addresses of closed engines get reused; ids do not), for
    // layers that keep per-engine state.
    uint64_t id() const { return id_; }
    EngineState& state() { return *state_; }

private:
    std::unique_ptr<EngineState> state_;
    Engine* previous_ = nullptr;
    uint64_t id_ = 0;
};

}  // namespace OvraEngine
