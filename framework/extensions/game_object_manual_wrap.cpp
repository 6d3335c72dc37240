/*
 * Gives the GameObject script class functions and properties that mostly act on its transform, and
 * otherwise on its components, layers, colliders and materials. Each body runs inside ManualCall,
 * converts its arguments, does the engine work, calls Success and then pushes any result.
 * Transforms never reach the scripts: ObjectOf turns them back into game objects first. The walks
 * that change layers or activation go through weak references, since a change may run code that
 * alters the tree. Read, Write and Convert turn a member function pointer into a Lua function,
 * which lets reg list most properties as a plain table.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/collider.h"
#include "engine/render/renderer.h"
#include "framework/extensions/manual_wraps.h"
#include "lua/binding/call.h"

namespace ovra {
namespace {

using namespace OvraEngine;
using lua::Call;
using lua::ManualCall;

// Scripts hold the GameObject while most of the work is done on its Transform; this is the single
// step between them.
Transform* SelfTransform(const Call& c) { return c.Self<GameObject>()->transform(); }

// A scene object argument that must be there: nil is a null-object error, not a detach.
GameObject* RequiredObject(const Call& c, int index) {
    // Tells a left-out argument from an explicit nil. With one argument on the stack, index 2
    // reports "argument 2 is missing"; a nil that was passed is counted and goes on to SelfAs.
    if (index > c.ArgCount()) throw lua::Error("argument " + std::to_string(index) + " is missing");
    return lua::detail::SelfAs<GameObject>(c.L(), index);
}

// Null passes through, so a child that was not found or the parent of a root object can be handed
// on without a check at each caller.
GameObject* ObjectOf(Transform* t) { return t ? t->gameObject() : nullptr; }

// ---- functions ----------------------------------------------------------------------------

int New(lua_State* L) {
    // Registered as static, so there is no object at index 1 and the optional name is argument 1.
    return ManualCall(L, [](Call& c) {
        GameObject* made = nullptr;
        if (c.ArgCount() == 0) {
            made = GameObject::Create();
        } else if (c.ArgCount() == 1) {
            made = GameObject::Create(c.Arg<std::string>(1));
        }
        c.Success();
        // With two or more arguments nothing is created, and the call succeeds without returning a
        // value.
        if (made) c.Push(made);
    });
}

int GetChild(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        // The index goes to the engine as given; it is not shifted from Lua's counting from one.
        Transform* child = t->GetChild(c.Arg<int>(2));
        c.Success();
        c.Push(ObjectOf(child));
    });
}

int FindChild(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        Transform* found = t->Find(c.Arg<std::string>(2));
        c.Success();
        c.Push(ObjectOf(found));
    });
}

int SetParent(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        // The count includes the object itself: go:SetParent() detaches, go:SetParent(p) attaches
        // with the flag set to true, and go:SetParent(p, flag) lets the script choose. An explicit
        // nil makes the count 2 and ends in RequiredObject's error, so a script cannot detach by
        // accident through an unset variable.
        switch (c.ArgCount()) {
            case 1:
                t->SetParent(nullptr, true);
                break;
            case 2:
                t->SetParent(RequiredObject(c, 2)->transform(), true);
                break;
            case 3: {
                GameObject* p = RequiredObject(c, 2);
                t->SetParent(p->transform(), c.Arg<bool>(3));
                break;
            }
            default:
                c.NoMatch();
        }
        c.Success();
    });
}

int SetAsFirstSibling(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        SelfTransform(c)->SetAsFirstSibling();
        c.Success();
    });
}

int SetAsLastSibling(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        SelfTransform(c)->SetAsLastSibling();
        c.Success();
    });
}

int GetSiblingIndex(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        int index = SelfTransform(c)->GetSiblingIndex();
        c.Success();
        c.Push(index);
    });
}

int SetSiblingIndex(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        t->SetSiblingIndex(c.Arg<int>(2));
        c.Success();
    });
}

int GetOrAddComponent(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        GameObject* go = c.Self<GameObject>();
        if (c.ArgCount() != 2) c.NoMatch();
        Component* found = nullptr;
        // The type to look for is given either as a name or as a bound class table; other values
        // are no match.
        if (c.TypeOf(2) == LUA_TSTRING) {
            const std::string name = c.Arg<std::string>(2);
            // An existing component is looked up with the script's own spelling before the type
            // registry is consulted.
            found = go->GetComponent(name);
            if (!found) {
                const TypeInfo* type = TypeRegistry::Find(name);
                // Lets scripts leave out the engine namespace: "Animator" is tried as it stands,
                // then as "OvraEngine.Animator". If neither is registered, nothing is added and
                // found stays null.
                if (!type) type = TypeRegistry::Find("OvraEngine." + name);
                // Adds by the registered full name, because the script may have passed the short
                // form.
                if (type) found = go->AddComponent(type->fullName());
            }
        } else if (const lua::ClassInfo* cls = lua::ClassOfTable(c.L(), 2)) {
            // A class table without a C++ type, or with one the registry does not know, leaves
            // found null.
            const TypeInfo* type = cls->cppType ? TypeRegistry::Find(*cls->cppType) : nullptr;
            if (type) {
                found = go->GetComponent(type);
                if (!found) found = go->AddComponent(type->fullName());
            }
        } else {
            c.NoMatch();
        }
        c.Success();
        c.Push(found);
    });
}

// The children as they are when the walk reaches them: code run by a change (activation
// callbacks) may reorder or destroy them, and a destroyed child is skipped.
std::vector<WeakRef<Transform>> ChildrenOf(const Transform* t) {
    // Being a copy, the list does not include children added during the walk, and a child moved
    // elsewhere in the meantime is still visited.
    return std::vector<WeakRef<Transform>>(t->children().begin(), t->children().end());
}

// Overwrites the layer of the object and of every descendant it reaches, whatever layer each was
// on; MoveLayerTree is the selective variant.
void SetLayerTree(Transform* t, int layer) {
    t->gameObject()->set_layer(layer);
    for (const WeakRef<Transform>& child : ChildrenOf(t))
        if (Transform* ct = child.Get()) SetLayerTree(ct, layer);
}

int SetLayerRecursive(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        SetLayerTree(t, c.Arg<int>(2));
        c.Success();
    });
}

// Only objects on `from` change, but the walk continues below those that do not match. With to 3
// and from 8, a chain of layers 8, 0, 8 becomes 3, 0, 3.
void MoveLayerTree(Transform* t, int to, int from) {
    GameObject* go = t->gameObject();
    if (go->layer() == from) go->set_layer(to);
    for (const WeakRef<Transform>& child : ChildrenOf(t))
        if (Transform* ct = child.Get()) MoveLayerTree(ct, to, from);
}

int SetRenderEnable(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        // The target layer is named first and the source second. No renderer is touched: whether
        // the moved objects are drawn depends on how the two layers are used.
        const int to = LayerMask::NameToLayer(c.Arg<std::string>(2));
        const int from = LayerMask::NameToLayer(c.Arg<std::string>(3));
        MoveLayerTree(t, to, from);
        c.Success();
    });
}

void SetActiveTree(Transform* t, bool active) {
    // Deepest first: activation callbacks of a parent see its children already switched.
    WeakRef<Transform> self(t);
    for (const WeakRef<Transform>& child : ChildrenOf(t))
        if (Transform* ct = child.Get()) SetActiveTree(ct, active);
    // Callbacks run while the children were switched may have destroyed this object too. The raw
    // pointer t must not be used before this check.
    if (!self.Get()) return;
    GameObject* go = t->gameObject();
    // Compares the object's own flag and skips the call when it already matches, so an unchanged
    // object is not switched again.
    if (go->activeSelf() != active) go->SetActive(active);
}

int SetActiveRecursive(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        SetActiveTree(t, c.Arg<bool>(2));
        c.Success();
    });
}

int SetPosition(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        t->set_position(c.Arg<Vector3>(2));
        c.Success();
    });
}

// The six conversions take a vector or three numbers.
template <Vector3 (Transform::*F)(const Vector3&) const>
int Convert(lua_State* L) {
    // F is a template argument, so each conversion becomes its own plain function that Lua can
    // call, with nothing to look up at run time.
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        Vector3 v;
        // The object counts as one argument: go:TransformPoint(v) arrives as 2 and
        // go:TransformPoint(x, y, z) as 4.
        if (c.ArgCount() == 2) {
            v = c.Arg<Vector3>(2);
        } else if (c.ArgCount() == 4) {
            v = Vector3(c.Arg<float>(2), c.Arg<float>(3), c.Arg<float>(4));
        } else {
            c.NoMatch();
        }
        const Vector3 out = (t->*F)(v);
        c.Success();
        c.Push(out);
    });
}

int ClosestPointToCollider(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        GameObject* go = c.Self<GameObject>();
        const Vector3 point = c.Arg<Vector3>(2);
        // Asks only this object, not its children, unlike GetColliderInfo.
        Collider* collider = go->GetComponent<Collider>();
        // Without a collider the object's own position stands in, so the script gets a point in
        // both cases.
        const Vector3 out = collider ? collider->ClosestPoint(point) : go->transform()->position();
        c.Success();
        c.Push(out);
    });
}

int GetColliderInfo(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        GameObject* go = c.Self<GameObject>();
        struct Box {
            int id;
            Vector3 pos;
            Quaternion rot;
            Vector3 size;
        };
        // All engine values are gathered here first; the Lua tables are built afterwards from
        // these copies alone.
        std::vector<Box> boxes;
        for (Collider* collider : go->GetComponentsInChildren<Collider>(true)) {
            // Colliders of other shapes are skipped, so the result can be shorter than the number
            // of colliders, but its array has no gaps.
            auto* box = dynamic_cast<BoxCollider*>(collider);
            if (!box) continue;
            Transform* t = box->transform();
            // The center is given in the box's local space and becomes a world point. The size is
            // multiplied by the overall scale per axis: size (1, 3, 1) under scale (2, 1, 1) gives
            // (2, 3, 1).
            boxes.push_back({box->GetInstanceID(), t->TransformPoint(box->center()), t->rotation(),
                             Vector3::Scale(t->lossyScale(), box->size())});
        }
        c.Success();
        lua_State* s = c.L();
        lua_createtable(s, static_cast<int>(boxes.size()), 0);
        lua_Integer index = 0;
        for (const Box& b : boxes) {
            // Five slots for the five fields set below; keep the number in step when adding one.
            lua_createtable(s, 0, 5);
            lua::Push(s, b.id);
            lua_setfield(s, -2, "id");
            // Constant, as only boxes get into the list.
            lua::Push(s, 0);
            lua_setfield(s, -2, "type");
            lua::Push(s, b.pos);
            lua_setfield(s, -2, "pos");
            lua::Push(s, b.rot);
            lua_setfield(s, -2, "rot");
            lua::Push(s, b.size);
            lua_setfield(s, -2, "size");
            // Incremented before use, so the first record lands at index 1 as Lua arrays expect.
            // The call pops the record and leaves the array on top as the result.
            lua_rawseti(s, -2, ++index);
        }
    });
}

// ---- drawing: every renderer of the object and its descendants, inactive ones included ----

std::vector<Renderer*> RenderersOf(const Call& c) { return c.Self<GameObject>()->GetComponentsInChildren<Renderer>(true); }

int SetSortOrder(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        const std::vector<Renderer*> renderers = RenderersOf(c);
        const int order = c.Arg<int>(2);
        // Every renderer gets the same number, so any differences in order between them are lost.
        for (Renderer* r : renderers) r->set_sortingOrder(order);
        c.Success();
    });
}

int SetRenderQueue(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        const std::vector<Renderer*> renderers = RenderersOf(c);
        const int n = c.ArgCount();
        // Any other argument count changes nothing and still succeeds, whereas SetColor treats it
        // as no match.
        if (n == 2 || n == 3) {
            const int queue = c.Arg<int>(2);
            // With a third argument only materials whose RenderObjectType tag equals it are
            // changed.
            const bool filtered = n == 3;
            const std::string tag_value = filtered ? c.Arg<std::string>(3) : std::string();
            std::vector<const Material*> seen;
            for (Renderer* r : renderers) {
                for (const std::shared_ptr<Material>& m : r->materials()) {
                    // Renderers can share a material; comparing addresses makes sure each one is
                    // handled once.
                    if (!m || std::find(seen.begin(), seen.end(), m.get()) != seen.end()) continue;
                    // Recorded before the tag test, so a shared material that fails the test is
                    // not asked for its tag again.
                    seen.push_back(m.get());
                    if (filtered && m->GetTag("RenderObjectType", false) != tag_value) continue;
                    m->set_renderQueue(queue);
                }
            }
        }
        c.Success();
    });
}

int SetColor(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        const std::vector<Renderer*> renderers = RenderersOf(c);
        if (c.ArgCount() != 2 && c.ArgCount() != 3) c.NoMatch();
        const Color color = c.Arg<Color>(2);
        // Without a third argument the color goes to the "_Color" property.
        const std::string property = c.ArgCount() == 3 ? c.Arg<std::string>(3) : std::string("_Color");
        // A shared material may be set several times, but with the same value, so no list of seen
        // materials is needed here.
        for (Renderer* r : renderers)
            for (const std::shared_ptr<Material>& m : r->materials())
                if (m) m->SetColor(property, color);
        c.Success();
    });
}

// ---- properties ---------------------------------------------------------------------------

template <auto G>
int Read(lua_State* L) {
    // G is a getter of Transform. The value's type follows from what it returns, so one body
    // serves vectors, rotations, matrices, numbers and flags.
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        auto value = (t->*G)();
        c.Success();
        c.Push(value);
    });
}

// V names the plain type to read from Lua, since S is only a pointer to the setter. The assigned
// value is at index 2, after the object.
template <class V, auto S>
int Write(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        const V value = c.Arg<V>(2);
        (t->*S)(value);
        c.Success();
    });
}

// Read does not fit here: the getter returns a Transform, while scripts must receive its
// GameObject.
int ReadParent(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* p = SelfTransform(c)->parent();
        c.Success();
        c.Push(ObjectOf(p));
    });
}

int WriteParent(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* t = SelfTransform(c);
        // Assigning nil raises RequiredObject's error and leaves the parent as it was; a script
        // detaches with go:SetParent() instead.
        t->set_parent(RequiredObject(c, 2)->transform());
        c.Success();
    });
}

int ReadRoot(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Transform* r = SelfTransform(c)->root();
        c.Success();
        c.Push(ObjectOf(r));
    });
}

int ReadLayerName(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        // The layer belongs to the GameObject itself, so the transform is not involved.
        const std::string name = LayerMask::LayerToName(c.Self<GameObject>()->layer());
        c.Success();
        c.Push(name);
    });
}

int WriteLayerName(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        GameObject* go = c.Self<GameObject>();
        const std::string name = c.Arg<std::string>(2);
        const int layer = LayerMask::NameToLayer(name);
        // Handing the engine -1 would only log there; the script must hear of its typo.
        if (layer < 0) throw lua::Error("unknown layer name: " + name);
        go->set_layer(layer);
        c.Success();
    });
}

}  // namespace

// New is the only static entry; all others expect the object at index 1. Properties given a single
// function are read-only, such as root, childCount and lossyScale. Calling SetPosition and
// assigning position both end in Transform::set_position. To expose another Transform property,
// add a RawProperty line with Read and, if it can be written, Write with the value's type.
void GameObjectManualWrap::reg(lua_State* L) {
    lua::Class<GameObject>::Extend(L, "OvraEngine.GameObject")
        .StaticRaw("New", &New)
        .Raw("GetChild", &GetChild)
        .Raw("FindChild", &FindChild)
        .Raw("SetParent", &SetParent)
        .Raw("SetAsFirstSibling", &SetAsFirstSibling)
        .Raw("SetAsLastSibling", &SetAsLastSibling)
        .Raw("GetSiblingIndex", &GetSiblingIndex)
        .Raw("SetSiblingIndex", &SetSiblingIndex)
        .Raw("GetOrAddComponent", &GetOrAddComponent)
        .Raw("SetLayerRecursive", &SetLayerRecursive)
        .Raw("SetRenderEnable", &SetRenderEnable)
        .Raw("SetActiveRecursive", &SetActiveRecursive)
        .Raw("SetPosition", &SetPosition)
        .Raw("TransformDirection", &Convert<&Transform::TransformDirection>)
        .Raw("InverseTransformDirection", &Convert<&Transform::InverseTransformDirection>)
        .Raw("TransformPoint", &Convert<&Transform::TransformPoint>)
        .Raw("InverseTransformPoint", &Convert<&Transform::InverseTransformPoint>)
        .Raw("TransformVector", &Convert<&Transform::TransformVector>)
        .Raw("InverseTransformVector", &Convert<&Transform::InverseTransformVector>)
        .Raw("ClosestPointToCollider", &ClosestPointToCollider)
        .Raw("SetSortOrder", &SetSortOrder)
        .Raw("SetRenderQueue", &SetRenderQueue)
        .Raw("SetColor", &SetColor)
        .Raw("GetColliderInfo", &GetColliderInfo)
        .RawProperty("position", &Read<&Transform::position>, &Write<Vector3, &Transform::set_position>)
        .RawProperty("localPosition", &Read<&Transform::localPosition>, &Write<Vector3, &Transform::set_localPosition>)
        .RawProperty("eulerAngles", &Read<&Transform::eulerAngles>, &Write<Vector3, &Transform::set_eulerAngles>)
        .RawProperty("localEulerAngles", &Read<&Transform::localEulerAngles>,
                     &Write<Vector3, &Transform::set_localEulerAngles>)
        .RawProperty("right", &Read<&Transform::right>, &Write<Vector3, &Transform::set_right>)
        .RawProperty("up", &Read<&Transform::up>, &Write<Vector3, &Transform::set_up>)
        .RawProperty("forward", &Read<&Transform::forward>, &Write<Vector3, &Transform::set_forward>)
        .RawProperty("rotation", &Read<&Transform::rotation>, &Write<Quaternion, &Transform::set_rotation>)
        .RawProperty("localRotation", &Read<&Transform::localRotation>,
                     &Write<Quaternion, &Transform::set_localRotation>)
        .RawProperty("localScale", &Read<&Transform::localScale>, &Write<Vector3, &Transform::set_localScale>)
        .RawProperty("parent", &ReadParent, &WriteParent)
        .RawProperty("worldToLocalMatrix", &Read<&Transform::worldToLocalMatrix>)
        .RawProperty("localToWorldMatrix", &Read<&Transform::localToWorldMatrix>)
        .RawProperty("root", &ReadRoot)
        .RawProperty("childCount", &Read<&Transform::childCount>)
        .RawProperty("lossyScale", &Read<&Transform::lossyScale>)
        .RawProperty("hasChanged", &Read<&Transform::hasChanged>, &Write<bool, &Transform::set_hasChanged>)
        .RawProperty("layerName", &ReadLayerName, &WriteLayerName);
}

}  // namespace ovra
