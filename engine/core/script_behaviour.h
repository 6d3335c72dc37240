// Base of every behaviour that takes part in the frame: the per-frame messages, application
// messages, coroutines and delayed calls.
//
// Order for one behaviour: Awake, OnEnable (both at once when added to an active object), Start
// (before its first FixedUpdate/Update, in the next start pass of the frame driver), then
// FixedUpdate / Update / LateUpdate / OnGUI each frame while active and enabled. A behaviour
// added during Update is not updated in that same pass. Messages a subclass does not override
// cost nothing after the first frame (the driver drops it from that message's list).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/core/coroutine.h"

namespace OvraEngine {

class GameObject;

class ScriptBehaviour : public Behaviour {
public:
    ScriptBehaviour();
    ~ScriptBehaviour() override;

    virtual void Start() {}
    // The base versions take the behaviour off that message's dispatch list.
    virtual void Update();
    virtual void FixedUpdate();
    virtual void LateUpdate();
    virtual void OnGUI();
    virtual void OnApplicationPause(bool paused) { (void)paused; }
    virtual void OnApplicationFocus(bool focused) { (void)focused; }
    virtual void OnApplicationQuit() {}
    // Sent by cameras to behaviours on the camera's game object.
    virtual void OnPreCull() {}
    virtual void OnPreRender() {}
    virtual void OnPostRender() {}

    bool started() const { return started_; }

    // Coroutines (coroutine.h). Starting on an inactive object is refused with an error, as it
    // could never run; the answer is then an empty handle.
    CoroutineHandle StartCoroutine(Coroutine routine);
    CoroutineHandle StartCoroutine(std::unique_ptr<CoroutineSource> source);
    void StopCoroutine(const CoroutineHandle& handle);
    void StopAllCoroutines();

    // Delayed calls in scaled time; they fire also while the object is inactive or the
    // behaviour disabled, and go with the behaviour when it is destroyed. `name` groups calls
    // for CancelInvoke(name) / IsInvoking(name).
    void Invoke(std::function<void()> fn, float delay, std::string name = {});
    void InvokeRepeating(std::function<void()> fn, float delay, float repeatRate, std::string name = {});
    void CancelInvoke();
    void CancelInvoke(std::string_view name);
    bool IsInvoking() const;
    bool IsInvoking(std::string_view name) const;

    void OnDisable() override {}
    void OnDestroy() override {}

private:
    friend class Engine;
    friend class GameObject;
    friend struct EngineAccess;
    enum : unsigned { kUpdate = 1, kFixedUpdate = 2, kLateUpdate = 4, kOnGUI = 8 };
    unsigned overrides_ = kUpdate | kFixedUpdate | kLateUpdate | kOnGUI;
    bool started_ = false;
    bool pending_start_ = false;
    bool has_coroutines_ = false;  // ever started one (lets teardown skip the scans)
    bool has_invokes_ = false;
    int list_index_[4] = {-1, -1, -1, -1};  // slot in each dispatch list
};

enum class CameraMessage { PreCull, PreRender, PostRender };

// For the render layer: sends OnPreCull / OnPreRender / OnPostRender to the active and enabled
// behaviours on a camera's game object; an exception in one is logged and the rest still run.
void SendCameraMessage(GameObject* camera, CameraMessage message);

}  // namespace OvraEngine
