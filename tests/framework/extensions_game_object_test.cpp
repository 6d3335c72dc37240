// Scene-object script members: forms by argument count, hierarchy walks, colliders, properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/collider.h"
#include "tests/framework/extensions_fixture.h"

namespace ovra::testing {
namespace {

using namespace OvraEngine;

// root "a" (at 1, 2, 3, turned and scaled) with child "b", which has child "c".
class SceneObjectTest : public ExtensionsTest {
protected:
    // The `false` passed to SetParent keeps local values, and `a` is placed after its children are
    // attached, so they follow it. With a scale of 2, b's local (0, 1, 0) lies 2 above `a`, at
    // world (1, 4, 3), and c sits at the same point.
    SceneObjectTest() {
        a = GameObject::Create("a");
        b = GameObject::Create("b");
        c = GameObject::Create("c");
        b->transform()->SetParent(a->transform(), false);
        c->transform()->SetParent(b->transform(), false);
        a->transform()->set_position({1, 2, 3});
        a->transform()->set_eulerAngles({0, 90, 0});
        a->transform()->set_localScale({2, 2, 2});
        b->transform()->set_localPosition({0, 1, 0});
        state.SetGlobal("a", a);
        state.SetGlobal("b", b);
        state.SetGlobal("c", c);
    }
    GameObject* a;
    GameObject* b;
    GameObject* c;
};

TEST_F(SceneObjectTest, FormsArePickedByArgumentCount) {
    struct Case {
        const char* code;
        const char* expected;
    };
    // Full text of the error raised when the arguments fit none of a member's forms.
    const char* kNoMatch = "error: No matched override function to call";
    // The cases run in order on the same tree and some build on the one before: c is moved under
    // `a`, its parent is then read, and the call without arguments detaches it. The scene has no
    // colliders, so the two ray queries with accepted arguments answer empty lists.
    const Case cases[] = {
        // New: none or a name; any other count makes nothing
        {"return OvraEngine.GameObject.New().name", "New Game Object"},
        {"return OvraEngine.GameObject.New('made').name", "made"},
        {"return select('#', OvraEngine.GameObject.New('x', 'y'))", "0"},
        // SetParent: none, parent, parent + keep-world flag
        {"return select('#', c:SetParent(a, true))", "0"},
        {"return c.parent.name", "a"},
        {"c:SetParent() return tostring(c.parent)", "nil"},
        {"return c:SetParent(a, true, 1, 2)", kNoMatch},
        {"return b:SetParent(c, true, 1)", kNoMatch},
        // the conversions: a vector or three numbers
        {"return b:TransformPoint(1, 2)", kNoMatch},
        {"return b:TransformPoint(1, 2, 3, 4)", kNoMatch},
        {"return b:TransformDirection()", kNoMatch},
        {"return b:InverseTransformVector(Vector3.New(0, 0, 0), 1)", kNoMatch},
        // GetOrAddComponent: a name or a type object
        {"return a:GetOrAddComponent()", kNoMatch},
        {"return a:GetOrAddComponent(5)", kNoMatch},
        {"return a:GetOrAddComponent('Transform', 1)", kNoMatch},
        // physics statics
        {"return OvraEngine.Physics.MoveNewPos(Vector3.New(0, 0, 0), Vector3.New(1, 0, 0), 0.5, 2)", kNoMatch},
        {"return OvraEngine.Physics.CheckBlock(Vector3.New(0, 0, 0), Vector3.New(1, 0, 0))", kNoMatch},
        {"return OvraEngine.Physics.TraceDown(Vector3.New(0, 0, 0), 1, 2, 3, 4)", kNoMatch},
        {"return OvraEngine.Physics.RaycastAllOrderByDistance()", kNoMatch},
        {"return OvraEngine.Physics.RaycastAllOrderByDistance(Vector3.New(0, 0, 0))", kNoMatch},
        {"return OvraEngine.Physics.RaycastAllOrderByDistance(Vector3.New(0, 0, 0), 5)", kNoMatch},
        {"return OvraEngine.Physics.RaycastAllOrderByDistance(1, 2, 3, 4, 5, 6)", kNoMatch},
        {"return #OvraEngine.Physics.RaycastAllOrderByDistance({origin = Vector3.New(0, 0, 0), direction = Vector3.New(1, 0, 0)})", "0"},
        {"return #OvraEngine.Physics.RaycastAllOrderByDistance(Vector3.New(0, 0, 0), Vector3.New(1, 0, 0), 5, -1, 2)", "0"},
    };
    for (const Case& k : cases) EXPECT_EQ(Eval(k.code), k.expected) << k.code;
}

TEST_F(SceneObjectTest, FailuresAreScriptErrorsAndLeaveTheObject) {
    struct Case {
        const char* code;
        const char* expected_prefix;
    };
    // An explicit nil parent is an error, unlike SetParent() with no argument, which detaches. The
    // first two cases reach GetChild with a bad index and with a self of the wrong type.
    const Case cases[] = {
        {"return a:GetChild(3)", "error: Transform child out of bounds"},
        {"return OvraEngine.GameObject.GetChild(a.transform, 0)", "error: cannot cast OvraEngine.Transform"},
        {"return OvraEngine.GameObject.SetParent(nil)", "error: null object"},
        {"c:SetParent(nil) return 1", "error: null object"},
        {"c:SetParent(nil, false) return 1", "error: null object"},
        {"return a:TransformPoint('x', 2, 3)", "error: bad argument #2"},
    };
    for (const Case& k : cases) {
        std::string got = Eval(k.code);
        // rfind with position 0 matches just at the start, so this tests for a prefix and leaves
        // the rest of the message free.
        EXPECT_EQ(got.rfind(k.expected_prefix, 0), 0u) << k.code << " -> " << got;
    }
    // The refused SetParent(nil) calls must not have detached c on their way to the error.
    EXPECT_EQ(c->transform()->parent(), b->transform());
}

TEST_F(SceneObjectTest, ParentIsReadAsAnObjectAndNilCannotBeWritten) {
    EXPECT_EQ(Eval("return tostring(a.parent)"), "nil");
    EXPECT_EQ(Eval("return c.parent.name"), "b");
    EXPECT_EQ(Eval("return c.root.name"), "a");
    // Had the write gone through, the chunk would have reached its return and given "1".
    EXPECT_EQ(Eval("c.parent = nil return 1").rfind("error: null object", 0), 0u);
    EXPECT_EQ(c->transform()->parent(), b->transform());
    EXPECT_EQ(Eval("c.parent = a return c.parent.name"), "a");
    // c now stands beside b directly under `a`, which makes two children.
    EXPECT_EQ(Eval("return a.childCount"), "2");
}

TEST_F(SceneObjectTest, BothConversionFormsAgree) {
    for (const char* fn : {"TransformPoint", "InverseTransformPoint", "TransformDirection", "InverseTransformDirection",
                           "TransformVector", "InverseTransformVector"}) {
        // Builds a chunk that calls one conversion with three numbers and again with a vector, and
        // returns both results. The parent's turn and scale keep the conversions from being a
        // plain copy of the input.
        std::string code = std::string("local p = b:") + fn + "(0.5, -2, 7) local q = b:" + fn +
                           "(Vector3.New(0.5, -2, 7)) return p, q";
        std::vector<lua::Value> r = Run(code);
        ASSERT_EQ(r.size(), 2u) << fn;
        ExpectNear(Vec(r[0]), Vec(r[1]), 1e-5f);
    }
    std::vector<lua::Value> r = Run("return b:TransformPoint(0.5, -2, 7)");
    ASSERT_EQ(r.size(), 1u);
    // Two script forms could agree and both be wrong, so one is also held against the engine's own
    // result.
    ExpectNear(Vec(r[0]), b->transform()->TransformPoint({0.5f, -2, 7}), 1e-5f);
}

TEST_F(SceneObjectTest, SetActiveRecursiveSetsEveryOwnFlag) {
    // The own flags are read here, not the state in the hierarchy. Switching off `a` alone would
    // already make b and c inactive in the hierarchy, with their own flags still on.
    Eval("a:SetActiveRecursive(false)");
    EXPECT_FALSE(a->activeSelf());
    EXPECT_FALSE(b->activeSelf());
    EXPECT_FALSE(c->activeSelf());
    // Children switched off under a parent switched on again stay as the call left them...
    a->SetActive(true);
    // c stays inactive although its root is on again, because its own flag and b's were cleared by
    // the call.
    EXPECT_FALSE(c->activeInHierarchy());
    // ...until the whole tree is switched on.
    Eval("a:SetActiveRecursive(true)");
    for (GameObject* go : {a, b, c}) {
        EXPECT_TRUE(go->activeSelf()) << go->name();
        EXPECT_TRUE(go->activeInHierarchy()) << go->name();
    }
}

// Destroys another object when switched off, as a script component might.
class DestroysOnDisable : public Behaviour {
public:
    // A weak reference, so a second OnDisable after the victim is gone finds null and does
    // nothing.
    WeakRef<GameObject> victim;
    void OnDisable() override {
        if (GameObject* v = victim.Get()) Object::DestroyImmediate(v);
    }
};

TEST_F(SceneObjectTest, SetActiveRecursiveSurvivesCallbacksThatDestroySiblings) {
    // d is attached after b, so it is a later sibling that the walk may not have reached when b's
    // callback destroys it.
    GameObject* d = GameObject::Create("d");
    d->transform()->SetParent(a->transform(), false);
    b->AddComponent<DestroysOnDisable>()->victim = d;
    // Taken before the call, because the raw pointer `d` dangles once the callback has run. The
    // walk faces the same hazard: child pointers gathered up front have to be checked again before
    // use.
    WeakRef<GameObject> gone(d);
    // The trailing return tells a finished chunk ("1") from an error text.
    EXPECT_EQ(Eval("a:SetActiveRecursive(false) return 1"), "1");
    EXPECT_EQ(gone.Get(), nullptr);
    // The rest of the tree must still be switched off, c included, though a child vanished midway.
    EXPECT_FALSE(a->activeSelf());
    EXPECT_FALSE(b->activeSelf());
    EXPECT_FALSE(c->activeSelf());
}

TEST_F(SceneObjectTest, LayerWalksVisitTheWholeTree) {
    // Names the layers the script call refers to. Without them the checks below would mean
    // nothing, so a failure ends the test.
    ASSERT_TRUE(LayerMask::SetLayerName(8, "LayerA"));
    ASSERT_TRUE(LayerMask::SetLayerName(9, "LayerB"));
    ASSERT_TRUE(LayerMask::SetLayerName(10, "LayerC"));
    a->set_layer(9);
    b->set_layer(10);
    c->set_layer(9);
    // Objects on the second named layer move to the first: `a` and c go from 9 to 8.
    Eval("a:SetRenderEnable('LayerA', 'LayerB')");
    EXPECT_EQ(a->layer(), 8);
    EXPECT_EQ(b->layer(), 10);  // on another layer: kept, its child still visited
    EXPECT_EQ(c->layer(), 8);

    // Starts at b and goes downwards, so the parent `a` keeps layer 8.
    Eval("b:SetLayerRecursive(5)");
    EXPECT_EQ(a->layer(), 8);
    EXPECT_EQ(b->layer(), 5);
    EXPECT_EQ(c->layer(), 5);
}

TEST_F(SceneObjectTest, UnknownLayerNameIsAnErrorAndKeepsTheLayer) {
    ASSERT_TRUE(LayerMask::SetLayerName(8, "Units"));
    b->set_layer(4);
    // Layer 4 has this name without the test setting it, so reading it covers the step from number
    // to name.
    EXPECT_EQ(Eval("return b.layerName"), "Water");
    // The whole message is compared, so it has to name the layer that was asked for. The layer is
    // read again below to show that the failed write left it at 4.
    EXPECT_EQ(Eval("b.layerName = 'Nowhere' return 1"), "error: unknown layer name: Nowhere");
    EXPECT_EQ(b->layer(), 4);
    EXPECT_EQ(Eval("b.layerName = 'Units' return b.layerName"), "Units");
    EXPECT_EQ(b->layer(), 8);
}

TEST_F(SceneObjectTest, FindChildWalksPaths) {
    // The path is relative to the object the call is made on and split at '/', so `a` itself is
    // not part of it. A miss gives nil, not an error.
    EXPECT_EQ(Eval("return a:FindChild('b/c').name"), "c");
    EXPECT_EQ(Eval("return a:FindChild('b').name"), "b");
    EXPECT_EQ(Eval("return tostring(a:FindChild('zz'))"), "nil");
    EXPECT_EQ(Eval("return a:GetChild(0).name"), "b");
}

TEST_F(SceneObjectTest, PlacementPropertiesReachTheTransform) {
    // c has a turned and scaled ancestor, so a world position stored as a local one would not read
    // back as (4, 5, 6).
    Eval("c.position = Vector3.New(4, 5, 6)");
    ExpectNear(c->transform()->position(), {4, 5, 6});
    Eval("c:SetPosition(Vector3.New(-1, 0, 2))");
    ExpectNear(c->transform()->position(), {-1, 0, 2});
    Eval("c.localEulerAngles = Vector3.New(0, 0, 30)");
    ExpectNear(c->transform()->localEulerAngles(), {0, 0, 30});
    std::vector<lua::Value> r = Run("return a.lossyScale, a.forward, b.localPosition");
    ASSERT_EQ(r.size(), 3u);
    // `a` has no parent, so its world scale equals its local scale of 2.
    ExpectNear(Vec(r[0]), {2, 2, 2});
    // A turn of 90 degrees about y carries the forward axis from +z to +x.
    ExpectNear(Vec(r[1]), {1, 0, 0});
    ExpectNear(Vec(r[2]), {0, 1, 0});
    // The moves above may have set the flag, so it is cleared in C++ before the script reads it
    // and sets it again.
    c->transform()->set_hasChanged(false);
    EXPECT_EQ(Eval("return tostring(c.hasChanged)"), "false");
    EXPECT_EQ(Eval("c.hasChanged = true return tostring(c.hasChanged)"), "true");
    // Shows that the matrix reaches the script with a readable field; its value is not checked.
    EXPECT_EQ(Eval("return a.worldToLocalMatrix.m03 ~= nil"), "true");
    // Assigning to a property without a setter must raise an error, not be dropped silently.
    EXPECT_EQ(Eval("a.childCount = 3").rfind("error: property 'childCount' is read-only", 0), 0u);
}

TEST_F(SceneObjectTest, SiblingOrder) {
    GameObject* d = GameObject::Create("d");
    d->transform()->SetParent(a->transform(), false);
    state.SetGlobal("d", d);
    // b was attached first and has index 0, so d starts at 1. The steps then give the orders d b,
    // b d and d b again, and each check relies on the step before it.
    EXPECT_EQ(Eval("return d:GetSiblingIndex()"), "1");
    Eval("d:SetAsFirstSibling()");
    EXPECT_EQ(a->transform()->GetChild(0), d->transform());
    Eval("d:SetAsLastSibling()");
    EXPECT_EQ(a->transform()->GetChild(1), d->transform());
    Eval("d:SetSiblingIndex(0)");
    // Read from b, to show that moving d to 0 pushed the other child back by one.
    EXPECT_EQ(Eval("return b:GetSiblingIndex()"), "1");
}

TEST_F(SceneObjectTest, GetOrAddComponentFindsOrAddsByNameOrType) {
    // An unknown type name must give nil and leave the object as it was, so the count is taken
    // before the call.
    const size_t before = b->componentCount();
    EXPECT_EQ(Eval("return tostring(b:GetOrAddComponent('NoSuchThing'))"), "nil");
    EXPECT_EQ(b->componentCount(), before);

    // `box` is left global on purpose: later chunks run in the same Lua state and compare their
    // result with it.
    EXPECT_EQ(Eval("box = b:GetOrAddComponent('BoxCollider') return getmetatable(box).__name"),
              "OvraEngine.BoxCollider");
    EXPECT_EQ(b->GetComponents<BoxCollider>().size(), 1u);
    EXPECT_EQ(Eval("return tostring(b:GetOrAddComponent('BoxCollider') == box)"), "true");
    // The short name, the full name and the type object must all find the component that is
    // already there. The count below stays at 1, as a second collider would otherwise go
    // unnoticed.
    EXPECT_EQ(Eval("return tostring(b:GetOrAddComponent('OvraEngine.BoxCollider') == box)"), "true");
    EXPECT_EQ(Eval("return tostring(b:GetOrAddComponent(OvraEngine.BoxCollider) == box)"), "true");
    EXPECT_EQ(b->GetComponents<BoxCollider>().size(), 1u);
    // A type object the object lacks is added.
    EXPECT_EQ(Eval("return getmetatable(c:GetOrAddComponent(OvraEngine.SphereCollider)).__name"),
              "OvraEngine.SphereCollider");
    // Asks the engine as well, since a metatable name alone would not prove that the component is
    // attached to c.
    EXPECT_NE(c->GetComponent<SphereCollider>(), nullptr);
}

TEST_F(SceneObjectTest, ColliderInfoListsBoxesOnlyInactiveIncluded) {
    // A collider of another shape on the root; the list must leave it out.
    a->AddComponent<SphereCollider>();
    auto* box = c->AddComponent<BoxCollider>();
    box->set_center({0, 0.5f, 0});
    box->set_size({1, 2, 3});
    // c keeps its own flag but is inactive through its parent, and its box must still be listed.
    b->SetActive(false);  // c is inactive in the hierarchy
    // The trailing t[2] shows that nothing follows the single entry. It is nil yet counts as a
    // result, hence seven values.
    std::vector<lua::Value> r = Run(
        "local t = a:GetColliderInfo() local e = t[1] "
        "return #t, e.type, e.id, e.pos, e.size, e.rot.w, t[2]");
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].AsInt(), 1);
    EXPECT_EQ(r[1].AsInt(), 0);
    // The id is that of the collider component, not of its game object.
    EXPECT_EQ(r[2].AsInt(), box->GetInstanceID());
    // The position is the box's centre in world space, not c's origin: the offset of 0.5 doubles
    // under the scale, from (1, 4, 3) to (1, 5, 3).
    ExpectNear(Vec(r[3]), c->transform()->TransformPoint({0, 0.5f, 0}));
    // The size comes with the world scale applied: (1, 2, 3) times 2.
    ExpectNear(Vec(r[4]), {2, 4, 6});
    EXPECT_NEAR(static_cast<float>(r[5].AsNumber()), c->transform()->rotation().w, 1e-5f);
    EXPECT_TRUE(r[6].IsNil());
}

TEST_F(SceneObjectTest, ClosestPointToColliderUsesTheObjectsOwnCollider) {
    // Without a collider of its own (the child's does not count): its position.
    c->AddComponent<BoxCollider>();
    std::vector<lua::Value> r = Run("return b:ClosestPointToCollider(Vector3.New(100, 0, 0))");
    ASSERT_EQ(r.size(), 1u);
    // The answer is b's position, (1, 4, 3), however far away the asked point is.
    ExpectNear(Vec(r[0]), b->transform()->position());

    GameObject* solo = GameObject::Create("solo");
    solo->AddComponent<BoxCollider>();  // unit box at the origin
    state.SetGlobal("solo", solo);
    r = Run("return solo:ClosestPointToCollider(Vector3.New(3, 0.2, 0)), solo:ClosestPointToCollider(Vector3.New(0.1, 0, 0))");
    ASSERT_EQ(r.size(), 2u);
    // The box reaches 0.5 from its centre on each axis, so x = 3 is cut to 0.5 while y = 0.2 is
    // within the box and stays.
    ExpectNear(Vec(r[0]), {0.5f, 0.2f, 0});
    ExpectNear(Vec(r[1]), {0.1f, 0, 0});  // inside: the point itself
}

TEST_F(SceneObjectTest, DestroyedSelfIsAScriptError) {
    // The object goes at once, while the Lua global `c` still refers to it. Both a method call and
    // a property read through it must end in a script error.
    Object::DestroyImmediate(c);
    EXPECT_EQ(Eval("return c:GetSiblingIndex()").rfind("error: null object", 0), 0u);
    EXPECT_EQ(Eval("return c.position").rfind("error: null object", 0), 0u);
}

}  // namespace
}  // namespace ovra::testing
