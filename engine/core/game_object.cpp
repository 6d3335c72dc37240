/*
 * Builds game objects, attaches components to them, pushes the active state down the Transform
 * tree and finds objects by name, path or tag. Parent and child links live in the Transforms; the
 * game object reaches its relatives through them. Component callbacks run in the middle of
 * attaching and of switching active state and may destroy, move or switch the very objects being
 * walked, so those walks hold weak references and check them again after each callback. Components
 * already marked as destroyed stay in the list for a while and are skipped by the lookups.
 */
#include "engine/core/game_object.h"

#include <algorithm>
#include <typeinfo>

#include "engine/core/detail/engine_state.h"
#include "engine/core/layers.h"
#include "engine/core/scene.h"
#include "engine/core/script_behaviour.h"
#include "engine/core/transform.h"
#include "engine/core/type_registry.h"

namespace OvraEngine {

GameObject::GameObject(std::string name) : Object(std::move(name)) {}

// Popping one at a time fixes the order, which std::vector's own destructor does not promise.
GameObject::~GameObject() {
    // Components go in reverse order so the Transform (first) is the last to go.
    while (!components_.empty()) components_.pop_back();
}

// Picks the given scene if it is loaded, else the scene now being populated, else the active one.
// The Transform is wired by hand because AttachComponent refuses a plain Transform.
GameObject* GameObject::Create(std::string name, Scene* scene) {
    EngineState& st = detail::State();
    Scene* target = scene && scene->isLoaded() ? scene : (st.populating ? st.populating : SceneManager::GetActiveScene());
    auto* go = new GameObject(std::move(name));
    auto t = std::make_unique<Transform>();
    t->game_object_ = go;
    // Marked as awoken, so UpdateActiveInHierarchy will not call Awake on it later.
    t->awoken_ = true;
    go->transform_ = t.get();
    // The Transform must be element 0: AttachComponent swaps in a replacement through
    // components_.front(). transform_ is only a borrowed pointer to it.
    go->components_.push_back(std::move(t));
    go->scene_ = target;
    // Set directly: a new root has no parent to consult and no other component to notify yet.
    go->active_in_hierarchy_ = true;
    target->roots_.push_back(go);
    return go;
}

void GameObject::set_tag(std::string_view tag) {
    if (!Tags::IsDefined(tag)) {
        Debug::LogError(Format("Tag: {0} is not defined.", tag), this);
        return;
    }
    tag_ = std::string(tag);
}

void GameObject::set_layer(int layer) {
    if (layer < 0 || layer > 31) {
        Debug::LogError("A game object can only be in one layer. The layer needs to be in the range [0...31]", this);
        return;
    }
    layer_ = layer;
}

GameObject* GameObject::ParentObject() const {
    Transform* p = transform_ ? transform_->parent() : nullptr;
    return p ? p->gameObject() : nullptr;
}

size_t GameObject::ChildCount() const { return transform_ ? transform_->children().size() : 0; }

// An index past the end answers null, and VisitImpl skips such a child.
GameObject* GameObject::ChildObject(size_t i) const {
    const auto& ch = transform_->children();
    return i < ch.size() ? ch[i]->gameObject() : nullptr;
}

// Under an inactive parent only active_self_ changes: the computed state is still false, so no
// component is told until the parent becomes active.
void GameObject::SetActive(bool value) {
    if (active_self_ == value || destroyed()) return;
    active_self_ = value;
    GameObject* parent = ParentObject();
    UpdateActiveInHierarchy(parent ? parent->active_in_hierarchy_ : true);
}

// Recomputes the effective state and, only if it changed, tells the components first and then the
// children. The early return also ends the recursion: when a parent goes off, a child that was
// already switched off computes false again and its subtree is left alone.
void GameObject::UpdateActiveInHierarchy(bool parentActive) {
    const bool now = parentActive && active_self_ && !destroying_;
    if (now == active_in_hierarchy_) return;
    // Stored before any callback, so that a component added from within Awake sees an active
    // object and is woken by AttachComponent, as it is not in the list copied below.
    active_in_hierarchy_ = now;
    WeakRef<GameObject> self(this);

    // A copy of the list, since callbacks may add or remove components and so invalidate iterators
    // into components_.
    std::vector<WeakRef<Component>> comps;
    comps.reserve(components_.size());
    for (const auto& c : components_) comps.emplace_back(c.get());

    for (auto& ref : comps) {
        Component* c = ref.Get();
        if (!c || c->destroy_done_) continue;
        if (now) {
            if (!c->awoken_) {
                // Set before the call, so a nested activation from inside Awake cannot run Awake a
                // second time.
                c->awoken_ = true;
                detail::Guarded(c, [&] { c->Awake(); });
                // If a callback switched this object the other way, the nested call has already
                // walked components and children, so this outer walk stops. self is tested first
                // because reading the member needs a living object.
                if (!self || active_in_hierarchy_ != now) return;
                if (!ref) continue;
            }
            c->RefreshEnabledState();
        } else {
            c->RefreshEnabledState();
            // Fetched again through the weak reference, because the refresh above may have
            // destroyed the component; dynamic_cast of null then gives null.
            if (auto* sb = dynamic_cast<ScriptBehaviour*>(ref.Get())) detail::StopCoroutinesOf(sb);
        }
        if (!self || active_in_hierarchy_ != now) return;
    }

    // Children are copied for the same reason, and one that was destroyed or given another parent
    // meanwhile is skipped below.
    std::vector<WeakRef<GameObject>> children;
    for (size_t i = 0; i < ChildCount(); ++i) children.emplace_back(ChildObject(i));
    for (auto& ref : children) {
        GameObject* child = ref.Get();
        if (!child || child->ParentObject() != this) continue;
        // Passes the current member rather than the value computed at the start, since an earlier
        // child's callback may have switched this object.
        child->UpdateActiveInHierarchy(active_in_hierarchy_);
        if (!self) return;
    }
}

// Updates only the scene pointer of the whole subtree, active or not; the scenes' root lists are
// not touched here.
void GameObject::SetSceneRecursive(Scene* scene) {
    scene_ = scene;
    for (size_t i = 0; i < ChildCount(); ++i) ChildObject(i)->SetSceneRecursive(scene);
}

Component* GameObject::AddComponent(std::string_view typeName) {
    const TypeInfo* type = TypeRegistry::FindWithEnginePrefix(typeName);
    if (!type) {
        Debug::LogError(Format("AddComponent: no component type named '{0}'", typeName), this);
        return nullptr;
    }
    if (!type->isComponent() || type->isAbstract()) {
        Debug::LogError(Format("AddComponent: '{0}' is not a component type that can be added", type->fullName()), this);
        return nullptr;
    }
    std::unique_ptr<Object> made = type->Create();
    auto* comp = dynamic_cast<Component*>(made.get());
    if (!comp) {
        Debug::LogError(Format("AddComponent: '{0}' did not make a component", type->fullName()), this);
        return nullptr;
    }
    // Ownership moves from the Object pointer to a Component pointer only after the cast
    // succeeded; on failure above, made still deletes the object.
    made.release();
    return AttachComponent(std::unique_ptr<Component>(comp));
}

// Takes ownership in every case, so a refused component is destroyed on return. The result is also
// null when the component did not survive its own Awake or enabling, so callers must check it even
// after a valid request.
Component* GameObject::AttachComponent(std::unique_ptr<Component> component) {
    if (!component) return nullptr;
    if (destroyed() || destroying_) {
        Debug::LogError(Format("Cannot add a component to the destroyed game object '{0}'", name()));
        return nullptr;
    }
    if (component->game_object_) {
        Debug::LogError("AttachComponent: the component already belongs to a game object", this);
        return nullptr;
    }
    if (auto* nt = dynamic_cast<Transform*>(component.get())) {
        // A kind of Transform may replace the plain Transform once, keeping its place in the
        // hierarchy and its local values (UI objects switch to their rectangle transform).
        if (typeid(*nt) != typeid(Transform) && transform_ && typeid(*transform_) == typeid(Transform)) {
            // The new Transform takes over parent, children and local values before the old one is
            // destroyed. Both directions of each link have to be redirected, or relatives would
            // keep pointers to a deleted Transform.
            Transform* old = transform_;
            nt->game_object_ = this;
            nt->awoken_ = true;
            nt->local_position_ = old->local_position_;
            nt->local_rotation_ = old->local_rotation_;
            nt->local_scale_ = old->local_scale_;
            nt->parent_ = old->parent_;
            nt->children_ = std::move(old->children_);
            // A moved-from vector has unspecified contents, so it is emptied explicitly.
            old->children_.clear();
            for (Transform* c : nt->children_) c->parent_ = nt;
            nt->RelinkChildren();
            if (nt->parent_) {
                // Replacing in place keeps the sibling position: children a, old, b become a, nt,
                // b.
                std::replace(nt->parent_->children_.begin(), nt->parent_->children_.end(), old, nt);
                nt->parent_->RelinkChildren();
            }
            old->parent_ = nullptr;
            transform_ = nt;
            // Destroys the old Transform, so old must not be used from here on.
            components_.front() = std::move(component);
            nt->Touch();
            nt->MarkDirty();
            return nt;
        }
        Debug::LogError(Format("Can't add component 'Transform' to {0} because such a component is already added to the "
                               "game object!",
                               name()),
                        this);
        return nullptr;
    }
    Component* raw = component.get();
    // Set before Awake runs, so the component can already reach its game object and siblings.
    raw->game_object_ = this;
    components_.push_back(std::move(component));
    // On an inactive object awoken_ stays false, and Awake waits until UpdateActiveInHierarchy
    // first switches the object on.
    if (active_in_hierarchy_) {
        WeakRef<Component> ref(raw);
        raw->awoken_ = true;
        detail::Guarded(raw, [&] { raw->Awake(); });
        if (!ref) return nullptr;
        raw->RefreshEnabledState();
        if (!ref) return nullptr;
    }
    return raw;
}

// Answers the first live match in attachment order. A null type finds nothing, which lets the
// overloads by name pass on a failed lookup unchecked.
Component* GameObject::GetComponent(const TypeInfo* type) const {
    if (!type) return nullptr;
    for (const auto& c : components_)
        if (!c->destroy_done_ && type->IsInstance(c.get())) return c.get();
    return nullptr;
}

std::vector<Component*> GameObject::GetComponents(const TypeInfo* type) const {
    std::vector<Component*> out;
    if (!type) return out;
    for (const auto& c : components_)
        if (!c->destroy_done_ && type->IsInstance(c.get())) out.push_back(c.get());
    return out;
}

Component* GameObject::GetComponent(std::string_view typeName) const {
    return GetComponent(TypeRegistry::FindWithEnginePrefix(typeName));
}

std::vector<Component*> GameObject::GetComponents(std::string_view typeName) const {
    return GetComponents(TypeRegistry::FindWithEnginePrefix(typeName));
}

Component* GameObject::GetComponentInChildren(std::string_view typeName, bool includeInactive) const {
    const TypeInfo* type = TypeRegistry::FindWithEnginePrefix(typeName);
    if (!type) return nullptr;
    Component* found = nullptr;
    VisitHierarchy(includeInactive, [&](GameObject* go) {
        found = go->GetComponent(type);
        // Answering false ends the walk at the first hit, so this object is preferred to its
        // descendants.
        return found == nullptr;
    });
    return found;
}

std::vector<Component*> GameObject::GetComponentsInChildren(std::string_view typeName, bool includeInactive) const {
    std::vector<Component*> out;
    const TypeInfo* type = TypeRegistry::FindWithEnginePrefix(typeName);
    if (!type) return out;
    VisitHierarchy(includeInactive, [&](GameObject* go) {
        for (Component* c : go->GetComponents(type)) out.push_back(c);
        return true;
    });
    return out;
}

Component* GameObject::GetComponentInParent(std::string_view typeName, bool includeInactive) const {
    const TypeInfo* type = TypeRegistry::FindWithEnginePrefix(typeName);
    if (!type) return nullptr;
    // An inactive ancestor is passed over but the climb goes on, as an object above it may still
    // be active.
    for (const GameObject* go = this; go; go = go->ParentObject())
        if (includeInactive || go->activeInHierarchy())
            if (Component* c = go->GetComponent(type)) return c;
    return nullptr;
}

// May be shorter than componentCount(), which also counts components already marked as destroyed.
std::vector<Component*> GameObject::components() const {
    std::vector<Component*> out;
    out.reserve(components_.size());
    for (const auto& c : components_)
        if (!c->destroy_done_) out.push_back(c.get());
    return out;
}

namespace {

// Empty parts are dropped, so "/A//B/" gives A and B. The parts are views into path and live only
// as long as its text.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Walks the roots of each loaded scene in order, passing over inactive subtrees. The visitor
// answers false to stop everything, and that false is passed on to the caller.
template <class F>
bool ForEachActiveObject(F&& f) {
    EngineState& st = detail::State();
    for (Scene* s : st.loaded) {
        for (GameObject* root : s->GetRootGameObjects()) {
            if (!root->VisitHierarchy(false, f)) return false;
        }
    }
    return true;
}

}  // namespace

GameObject* GameObject::Find(std::string_view name) {
    if (name.find('/') == std::string_view::npos) {
        GameObject* found = nullptr;
        ForEachActiveObject([&](GameObject* go) {
            if (go->name() == name) found = go;
            return found == nullptr;
        });
        return found;
    }
    // front() needs a non-empty name, which the slash found above guarantees.
    const bool anchored = name.front() == '/';
    const auto parts = SplitPath(name);
    // A name made only of slashes has no parts, and parts.back() below would be invalid.
    if (parts.empty()) return nullptr;
    GameObject* found = nullptr;
    // Matches the last part first and then climbs. For "A/B" an object named B is a candidate, and
    // its parent must be named A; a failed candidate only moves the search on to the next object.
    ForEachActiveObject([&](GameObject* go) {
        if (go->name() != parts.back()) return true;
        const GameObject* at = go;
        for (size_t i = parts.size() - 1; i-- > 0;) {
            at = at->ParentObject();
            if (!at || at->name() != parts[i]) return true;
        }
        // at now stands on the object matching the first part, which for a path with a leading
        // slash must be a root.
        if (anchored && at->ParentObject()) return true;
        found = go;
        return false;
    });
    return found;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
    if (!Tags::IsDefined(tag)) {
        Debug::LogError(Format("Tag: {0} is not defined.", tag));
        return nullptr;
    }
    GameObject* found = nullptr;
    ForEachActiveObject([&](GameObject* go) {
        if (go->tag_ == tag) found = go;
        return found == nullptr;
    });
    return found;
}

// Inactive objects are left out, and an undefined tag gives an empty list plus a logged error.
std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
    std::vector<GameObject*> out;
    if (!Tags::IsDefined(tag)) {
        Debug::LogError(Format("Tag: {0} is not defined.", tag));
        return out;
    }
    ForEachActiveObject([&](GameObject* go) {
        if (go->tag_ == tag) out.push_back(go);
        return true;
    });
    return out;
}

std::string GameObject::ToString() const { return name() + " (OvraEngine.GameObject)"; }

}  // namespace OvraEngine
