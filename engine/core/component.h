// Components live on game objects and are owned by them (see object.h). Behaviour adds the
// `enabled` switch; ScriptBehaviour (script_behaviour.h) adds the per-frame messages.
//
// Life-cycle messages a component receives, in order: Awake (once, when its game object is
// first active in the hierarchy), OnEnable / OnDisable (each time it becomes active-and-enabled
// or stops being so), OnDestroy (once, if it was awoken). The engine calls them; code calls
// SetActive / set_enabled / Destroy instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace OvraEngine {

class GameObject;
class Transform;
class TypeInfo;

class Component : public Object {
public:
    using IsComponentTag = void;

    Component();
    ~Component() override;

    GameObject* gameObject() const { return game_object_; }
    Transform* transform() const;

    // A component's name is its game object's name.
    const std::string& name() const override;
    void set_name(std::string name) override;
    const std::string& tag() const;
    void set_tag(std::string_view tag);
    bool CompareTag(std::string_view tag) const;

    // Forwards to the game object.
    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;
    Component* GetComponent(std::string_view typeName) const;

    // Whether the component counts as enabled (Behaviour overrides; always true otherwise).
    virtual bool IsEnabledSelf() const { return true; }
    bool awoken() const { return awoken_; }
    // Active in hierarchy, enabled, and OnEnable has run.
    bool isActiveAndEnabled() const { return enabled_state_; }

    std::string ToString() const override;

    // Life-cycle messages, called by the engine only.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

protected:
    // Re-evaluates active-and-enabled after `enabled` changed.
    void RefreshEnabledState();

private:
    friend class GameObject;
    friend class Engine;
    friend struct EngineAccess;
    GameObject* game_object_ = nullptr;
    bool awoken_ = false;
    bool enabled_state_ = false;  // OnEnable has run and OnDisable has not since
    bool destroy_done_ = false;
    bool destroying_ = false;
};

class Behaviour : public Component {
public:
    bool enabled() const { return enabled_; }
    void set_enabled(bool value);
    bool IsEnabledSelf() const override { return enabled_; }

private:
    bool enabled_ = true;
};

}  // namespace OvraEngine
