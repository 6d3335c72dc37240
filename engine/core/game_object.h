// Game objects: a name, tag, layer, active switch, a Transform and a list of components.
// Created with GameObject::Create (into the active scene) and owned by the engine until
// destroyed (see object.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace OvraEngine {

class Scene;
class Transform;
class TypeInfo;

class GameObject final : public Object {
public:
    // A new active root game object with a Transform, in `scene` (default: the active scene).
    static GameObject* Create(std::string name = "New Game Object", Scene* scene = nullptr);

    ~GameObject() override;

    Transform* transform() const { return transform_; }
    Scene* scene() const { return scene_; }

    const std::string& tag() const { return tag_; }
    // An unknown tag is an error (logged) and leaves the tag unchanged.
    void set_tag(std::string_view tag);
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    void set_layer(int layer);  // 0..31; others are an error (logged)

    bool activeSelf() const { return active_self_; }
    bool activeInHierarchy() const { return active_in_hierarchy_; }
    void SetActive(bool value);

    // Adds a component; on an active object Awake and OnEnable run before this returns.
    template <class T>
    T* AddComponent() {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        return static_cast<T*>(AttachComponent(std::make_unique<T>()));
    }
    // By registered type name (full name, or short name of an engine type); null with an error
    // logged for unknown, abstract or non-component types.
    Component* AddComponent(std::string_view typeName);
    // Attaches an already made component (the authored-data layer's path).
    Component* AttachComponent(std::unique_ptr<Component> component);

    template <class T>
    T* GetComponent() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroy_done_) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroy_done_) out.push_back(t);
        return out;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        T* found = nullptr;
        VisitHierarchy(includeInactive, [&](GameObject* go) {
            found = go->GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        VisitHierarchy(includeInactive, [&](GameObject* go) {
            for (T* t : go->GetComponents<T>()) out.push_back(t);
            return true;
        });
        return out;
    }
    // Self first, then ancestors; inactive objects are skipped unless includeInactive.
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const {
        for (const GameObject* go = this; go; go = go->ParentObject())
            if (includeInactive || go->activeInHierarchy())
                if (T* t = go->GetComponent<T>()) return t;
        return nullptr;
    }

    // The same by type name (full name, else "OvraEngine." + name); unknown names answer
    // nothing.
    Component* GetComponent(std::string_view typeName) const;
    std::vector<Component*> GetComponents(std::string_view typeName) const;
    Component* GetComponentInChildren(std::string_view typeName, bool includeInactive = false) const;
    std::vector<Component*> GetComponentsInChildren(std::string_view typeName, bool includeInactive = false) const;
    Component* GetComponentInParent(std::string_view typeName, bool includeInactive = false) const;
    Component* GetComponent(const TypeInfo* type) const;
    std::vector<Component*> GetComponents(const TypeInfo* type) const;

    // All live components in order (the Transform first).
    std::vector<Component*> components() const;
    size_t componentCount() const { return components_.size(); }

    // Active objects only. A name with '/' is a path: "/A/B" from a root, "A/B" anywhere.
    static GameObject* Find(std::string_view name);
    static GameObject* FindWithTag(std::string_view tag);
    static GameObject* FindGameObjectWithTag(std::string_view tag) { return FindWithTag(tag); }
    static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

    std::string ToString() const override;

    // Visits this object and its descendants depth-first in child order, skipping inactive
    // subtrees unless includeInactive; the visitor answers false to stop.
    template <class F>
    bool VisitHierarchy(bool includeInactive, F&& visit) const {
        return VisitImpl(includeInactive, visit);
    }

private:
    friend class Engine;
    friend class Transform;
    friend class Scene;
    friend class SceneManager;
    friend class Component;
    friend void detail::DestroyNow(Object* obj);
    friend struct EngineAccess;
    friend struct SceneAccess;
    explicit GameObject(std::string name);

    GameObject* ParentObject() const;
    template <class F>
    bool VisitImpl(bool includeInactive, F& visit) const;
    size_t ChildCount() const;
    GameObject* ChildObject(size_t i) const;

    void UpdateActiveInHierarchy(bool parentActive);
    void SetSceneRecursive(Scene* scene);

    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool active_self_ = true;
    bool active_in_hierarchy_ = false;
    bool destroying_ = false;
    Transform* transform_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class F>
bool GameObject::VisitImpl(bool includeInactive, F& visit) const {
    if (!includeInactive && !active_in_hierarchy_) return true;
    if (!visit(const_cast<GameObject*>(this))) return false;
    for (size_t i = 0; i < ChildCount(); ++i)
        if (GameObject* c = ChildObject(i); c && !c->VisitImpl(includeInactive, visit)) return false;
    return true;
}

// ---- Component forwards ------------------------------------------------------------------
template <class T>
T* Component::GetComponent() const {
    return game_object_ ? game_object_->GetComponent<T>() : nullptr;
}
template <class T>
std::vector<T*> Component::GetComponents() const {
    return game_object_ ? game_object_->GetComponents<T>() : std::vector<T*>{};
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return game_object_ ? game_object_->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <class T>
std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
    return game_object_ ? game_object_->GetComponentsInChildren<T>(includeInactive) : std::vector<T*>{};
}
template <class T>
T* Component::GetComponentInParent(bool includeInactive) const {
    return game_object_ ? game_object_->GetComponentInParent<T>(includeInactive) : nullptr;
}

}  // namespace OvraEngine
