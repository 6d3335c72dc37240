/*
 * Checks transform hierarchies through their public calls: world values derived from local ones,
 * reparenting, sibling order, path lookup, change flags and the replacement of a plain transform
 * by a derived one. The tests share the CoreTest fixture under the alias Transforms and mostly
 * build their objects with Make, which parents without keeping world values. Vectors and rotations
 * are compared within a tolerance, because composed float rotations are not exact. Some tests read
 * a world value, change an ancestor and read again, so that a stale cached result would show up.
 */
#include <gtest/gtest.h>

#include "tests/engine/core/core_test_util.h"

namespace OvraEngine::testing {
namespace {

using Transforms = CoreTest;

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A quaternion and its negation describe the same rotation, and the dot product of two such unit
// quaternions is 1 or -1. Taking the absolute value accepts either sign, where comparing
// components would fail.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float eps = 1e-4f) {
    EXPECT_NEAR(std::fabs(Quaternion::Dot(a, b)), 1.0f, eps);
}

// Passing false keeps the child's local values, so a fresh child sits at its parent's origin until
// a test places it.
Transform* Make(const char* name, Transform* parent = nullptr) {
    Transform* t = GameObject::Create(name)->transform();
    if (parent) t->SetParent(parent, false);
    return t;
}

TEST_F(Transforms, WorldValuesFollowTheParentChain) {
    Transform* root = Make("root");
    Transform* mid = Make("mid", root);
    Transform* leaf = Make("leaf", mid);
    root->set_localPosition({1, 0, 0});
    root->set_localRotation(Quaternion::Euler(0, 90, 0));
    mid->set_localPosition({0, 0, 2});
    mid->set_localScale({2, 2, 2});
    leaf->set_localPosition({0, 1, 0});

    // Rotating 90 degrees about Y takes +Z to +X.
    ExpectNear(mid->position(), {3, 0, 0});
    // Mid's scale of 2 stretches leaf's local (0, 1, 0) to (0, 2, 0), and root's turn about Y
    // leaves that offset alone.
    ExpectNear(leaf->position(), {3, 2, 0});
    ExpectNear(leaf->lossyScale(), {2, 2, 2});
    ExpectSameRotation(leaf->rotation(), Quaternion::Euler(0, 90, 0));
    ExpectNear(leaf->forward(), {1, 0, 0});

    // A later move of the root reaches cached descendants.
    root->set_position({0, 5, 0});
    // With root at (0, 5, 0), mid moves to (2, 5, 0) and leaf stays 2 above it.
    ExpectNear(leaf->position(), {2, 7, 0});

    const Vector3 p{0.5f, -1, 3};
    ExpectNear(leaf->InverseTransformPoint(leaf->TransformPoint(p)), p);
    ExpectNear(leaf->InverseTransformVector(leaf->TransformVector(p)), p);
    ExpectNear(leaf->InverseTransformDirection(leaf->TransformDirection(p)), p);
    // The result has length 1 although leaf's world scale is 2: directions are rotated but not
    // scaled. It also pins the sense of the turn, which the round trips above cannot show.
    ExpectNear(leaf->TransformDirection({0, 0, 1}), {1, 0, 0});
}

struct ReparentCase {
    const char* name;
    bool keepWorld;
};

TEST_F(Transforms, SetParentKeepsWorldOrLocalAsAsked) {
    for (const ReparentCase c : {ReparentCase{"keep-world", true}, ReparentCase{"keep-local", false}}) {
        SCOPED_TRACE(c.name);
        Transform* a = Make("a");
        a->set_position({10, 0, 0});
        a->set_rotation(Quaternion::Euler(0, 0, 90));
        a->set_localScale({2, 2, 2});
        Transform* child = Make("child");
        child->set_position({1, 2, 3});
        child->set_rotation(Quaternion::Euler(30, 0, 0));
        const Vector3 worldBefore = child->position();
        const Quaternion rotBefore = child->rotation();
        child->SetParent(a, c.keepWorld);
        EXPECT_EQ(child->parent(), a);
        if (c.keepWorld) {
            ExpectNear(child->position(), worldBefore);
            ExpectSameRotation(child->rotation(), rotBefore);
            // Under a parent scaled by 2, a world scale of 1 needs a local scale of 0.5, so
            // keeping world values must rewrite the local scale too.
            ExpectNear(child->lossyScale(), {1, 1, 1});
        } else {
            ExpectNear(child->localPosition(), {1, 2, 3});
            // With local values kept, (1, 2, 3) scales to (2, 4, 6), turns 90 degrees about Z to
            // (-4, 2, 6) and ends at (6, 2, 6).
            ExpectNear(child->position(), a->TransformPoint({1, 2, 3}));
        }
        // And back to the root keeps world values.
        const Vector3 w = child->position();
        // The keep-world argument is left out, and the world position must survive in both cases,
        // so this relies on the default being true.
        child->SetParent(nullptr);
        ExpectNear(child->position(), w);
        EXPECT_EQ(child->parent(), nullptr);
    }
}

// A cycle would leave the pair without a root and make a walk up the parent chain endless.
// Parenting to itself and to its own child must both leave the links as they were, with two errors
// logged in total.
TEST_F(Transforms, ParentingIntoOwnSubtreeIsRefused) {
    Transform* a = Make("a");
    Transform* b = Make("b", a);
    b->SetParent(b);
    a->SetParent(b);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(log.Count(LogType::Error), 2u);
}

std::vector<std::string> ChildNames(const Transform* t) {
    std::vector<std::string> out;
    for (int i = 0; i < t->childCount(); ++i) out.push_back(t->GetChild(i)->gameObject()->name());
    return out;
}

TEST_F(Transforms, SiblingIndexOperations) {
    Transform* p = Make("p");
    for (const char* n : {"a", "b", "c", "d"}) Make(n, p);
    EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"a", "b", "c", "d"}));
    Transform* c = p->Find("c");
    EXPECT_EQ(c->GetSiblingIndex(), 2);
    c->SetAsFirstSibling();
    EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"c", "a", "b", "d"}));
    c->SetAsLastSibling();
    EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"a", "b", "d", "c"}));
    // The index is the place after the move: taking c out of a, b, d, c and inserting it at 1
    // gives a, c, b, d.
    c->SetSiblingIndex(1);
    EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"a", "c", "b", "d"}));
    c->SetSiblingIndex(99);  // clamped
    EXPECT_EQ(c->GetSiblingIndex(), 3);
    c->SetSiblingIndex(-5);
    EXPECT_EQ(c->GetSiblingIndex(), 0);
    // GetChild does not clamp as SetSiblingIndex does: with four children the valid indices are 0
    // to 3.
    EXPECT_THROW(p->GetChild(4), std::out_of_range);
    EXPECT_THROW(p->GetChild(-1), std::out_of_range);

    // Roots are siblings within their scene.
    Transform* r2 = Make("r2");
    // p is already a root of the scene, so the new root starts behind it at index 1.
    EXPECT_EQ(r2->GetSiblingIndex(), 1);
    r2->SetAsFirstSibling();
    EXPECT_EQ(SceneManager::GetActiveScene()->GetRootGameObjects().front(), r2->gameObject());
}

TEST_F(Transforms, FindByRelativePath) {
    Transform* root = Make("root");
    Transform* a = Make("a", root);
    Transform* b = Make("b", a);
    Transform* c = Make("c", b);
    Make("c", a);  // same name at another depth
    // Empty segments are skipped, so a//b/ means a/b. The first segment must name a direct child:
    // b alone finds nothing although one exists a level deeper.
    struct Case {
        const char* path;
        Transform* expected;
    } cases[] = {{"a", a}, {"a/b", b}, {"a/b/c", c}, {"a//b/", b}, {"b", nullptr}, {"a/x", nullptr}, {"a/b/c/d", nullptr}};
    for (const auto& k : cases) EXPECT_EQ(root->Find(k.path), k.expected) << k.path;
    EXPECT_EQ(c->root(), root);
    EXPECT_TRUE(c->IsChildOf(a));
    // A transform counts as a child of itself.
    EXPECT_TRUE(c->IsChildOf(c));
    EXPECT_FALSE(a->IsChildOf(c));
}

TEST_F(Transforms, HasChangedIsSetByOwnAndAncestorChanges) {
    Transform* root = Make("root");
    Transform* leaf = Make("leaf", root);
    // A new transform starts out flagged, so both flags must be cleared before the test can see
    // what sets them.
    EXPECT_TRUE(leaf->hasChanged());
    leaf->set_hasChanged(false);
    root->set_hasChanged(false);
    EXPECT_FALSE(leaf->hasChanged());
    root->Rotate({0, 10, 0});
    EXPECT_TRUE(leaf->hasChanged());
    EXPECT_TRUE(root->hasChanged());
    leaf->set_hasChanged(false);
    EXPECT_FALSE(leaf->hasChanged());
    // Each transform holds its own flag, so clearing the leaf's leaves the root's set.
    EXPECT_TRUE(root->hasChanged());
    leaf->set_localScale({1, 2, 1});
    EXPECT_TRUE(leaf->hasChanged());
}

TEST_F(Transforms, TranslateRotateAndLookAt) {
    Transform* t = Make("t");
    t->set_rotation(Quaternion::Euler(0, 90, 0));
    t->Translate({0, 0, 1});  // self space: along its forward (+X)
    ExpectNear(t->position(), {1, 0, 0});
    t->Translate({0, 0, 1}, Space::World);
    ExpectNear(t->position(), {1, 0, 1});

    // The target lies straight along +Z from the current position (1, 0, 1).
    t->LookAt(Vector3{1, 0, 5});
    ExpectNear(t->forward(), {0, 0, 1});
    t->Rotate({0, 1, 0}, 90, Space::World);
    ExpectNear(t->forward(), {1, 0, 0});

    Transform* orbit = Make("orbit");
    orbit->set_position({1, 0, 0});
    orbit->RotateAround({0, 0, 0}, {0, 1, 0}, 90);
    // The same quarter turn that takes +Z to +X takes +X to -Z.
    ExpectNear(orbit->position(), {0, 0, -1});
}

TEST_F(Transforms, DetachChildrenKeepsWorldPositions) {
    Transform* p = Make("p");
    p->set_position({5, 0, 0});
    Transform* a = Make("a", p);
    a->set_localPosition({1, 0, 0});
    p->DetachChildren();
    EXPECT_EQ(p->childCount(), 0);
    EXPECT_EQ(a->parent(), nullptr);
    ExpectNear(a->position(), {6, 0, 0});
}

TEST_F(Transforms, ReparentingUpdatesActiveInHierarchy) {
    Transform* off = Make("off");
    off->gameObject()->SetActive(false);
    Transform* t = Make("t");
    t->SetParent(off);
    // Only off was deactivated. The object's own flag stays on, which is why leaving the parent is
    // enough to make it active again.
    EXPECT_FALSE(t->gameObject()->activeInHierarchy());
    t->SetParent(nullptr);
    EXPECT_TRUE(t->gameObject()->activeInHierarchy());
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

// A specialised transform (as the interface rectangle is) with fields of its own.
struct WideTransform : Transform {
    // Makes the type larger than Transform, so the replacement cannot simply reuse storage sized
    // for the plain one.
    float extra[24] = {};
};

TEST_F(Transforms, SpecialisedTransformTakesThePlainOnesPlace) {
    Transform* parent = Make("parent");
    Transform* plain = Make("node", parent);
    Transform* child = Make("child", plain);
    plain->set_localPosition({1, 2, 3});
    GameObject* go = plain->gameObject();
    WeakRef<Transform> oldRef(plain);

    auto* wide = go->AddComponent<WideTransform>();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(go->transform(), wide);
    // The plain transform is gone, so the raw pointer to it must not be used from here on. The
    // parent and child links now lead to the new object.
    EXPECT_FALSE(oldRef);
    EXPECT_EQ(wide->parent(), parent);
    EXPECT_EQ(parent->GetChild(0), wide);
    EXPECT_EQ(child->parent(), wide);
    ExpectNear(wide->localPosition(), {1, 2, 3});
    parent->set_position({10, 0, 0});
    ExpectNear(child->position(), {11, 2, 3});

    EXPECT_EQ(go->AddComponent<WideTransform>(), nullptr) << "only a plain transform is replaced";
    Object::DestroyImmediate(parent->gameObject());
    EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

TEST_F(Transforms, DeepChainReadsAndDestroysCleanly) {
    constexpr int kDepth = 5000;
    Transform* root = Make("root");
    Transform* at = root;
    for (int i = 0; i < kDepth; ++i) {
        Transform* next = GameObject::Create("n")->transform();
        next->SetParent(at, false);
        next->set_localPosition({1, 0, 0});
        at = next;
    }
    // This read comes before the root moves, so cached values along the chain would be filled in;
    // the next read then shows whether the move travels down all 5000 levels. A walk that recursed
    // once per level would need as many nested calls.
    ExpectNear(at->position(), {static_cast<float>(kDepth), 0, 0});
    root->set_localPosition({0, 1, 0});
    ExpectNear(at->position(), {static_cast<float>(kDepth), 1, 0});
    EXPECT_EQ(at->root(), root);
    WeakRef<Transform> leaf(at);
    Object::DestroyImmediate(root->gameObject());
    EXPECT_FALSE(leaf);
}

}  // namespace
}  // namespace OvraEngine::testing
