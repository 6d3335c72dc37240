/*
 * Checks how a rectangle's anchors, pivot, size delta and anchored position turn into a local
 * rectangle and a position, and that a game object can swap its plain transform for a rectangle.
 * Most expectations follow one rule: size is the anchor span plus the size delta, and the pivot
 * sits at the anchor reference point plus the anchored position. The tests then change the parent,
 * the scale, the offsets or the canvas factor and read the derived values back. A table of cases
 * covers the rule itself.
 */
#include "tests/engine/ui/ui_test_util.h"

namespace OvraEngine::testing {
namespace {

class RectTransformTest : public UITest {};

TEST_F(RectTransformTest, UiObjectsAnswerTheirRectangleAsTheirTransform) {
    RectTransform* parent = MakeRect("parent");
    // The object starts with a plain transform, which the AddComponent call below replaces.
    // Pointers to the old transform should not be used after that, so the test asks the object
    // again.
    GameObject* go = GameObject::Create("child");
    go->transform()->SetParent(parent, false);
    // Written before the switch, to show that the position is carried over, z included.
    go->transform()->set_localPosition(Vector3(3, 4, 5));
    RectTransform* rt = go->AddComponent<RectTransform>();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(go->transform(), rt);
    EXPECT_EQ(go->GetComponent<Transform>(), rt);
    EXPECT_EQ(rt->parent(), parent);
    // The rectangle takes the old transform's place in the parent; a count of 2 would mean it was
    // added beside it.
    ASSERT_EQ(parent->childCount(), 1);
    EXPECT_EQ(parent->GetChild(0), rt);
    ExpectNear(rt->localPosition(), Vector3(3, 4, 5));
    // Only one switch: a second rectangle is refused.
    EXPECT_EQ(go->AddComponent<RectTransform>(), nullptr);
    EXPECT_EQ(RectTransform::Ensure(go), rt);
}

TEST_F(RectTransformTest, SwitchingKeepsChildrenAttached) {
    GameObject* go = GameObject::Create("holder");
    GameObject* kid = GameObject::Create("kid");
    kid->transform()->SetParent(go->transform(), false);
    RectTransform* rt = go->AddComponent<RectTransform>();
    ASSERT_EQ(rt->childCount(), 1);
    // The link from child to parent must be redirected too, not just the new rectangle's list of
    // children.
    EXPECT_EQ(kid->transform()->parent(), rt);
    EXPECT_EQ(rt->Find("kid"), kid->transform());
}

// One row of the table below. Rows are filled by position, so a change in field order changes the
// meaning of every row.
struct AnchorCase {
    // Becomes part of the test name, so it must be unique and hold just letters, digits and
    // underscores.
    const char* name;
    Vector2 anchor_min, anchor_max, pivot, anchored, size_delta;
    Rect expected_rect;       // local rectangle
    Vector2 expected_local;   // local position (parent pivot at its centre)
};

// Joins the UI fixture with the parameter interface, so each row runs as its own test with a fresh
// setup.
class AnchorPivotTable : public RectTransformTest, public ::testing::WithParamInterface<AnchorCase> {};

// Parent: 200 x 100 with its pivot at the centre, so its rectangle spans (-100..100, -50..50).
TEST_P(AnchorPivotTable, RectAndPositionFollowAnchorsAndPivot) {
    const AnchorCase& c = GetParam();
    RectTransform* parent = MakeRect("parent", nullptr, Vector2(200, 100));
    RectTransform* child = MakeRect("child", parent);
    child->set_anchorMin(c.anchor_min);
    child->set_anchorMax(c.anchor_max);
    child->set_pivot(c.pivot);
    child->set_sizeDelta(c.size_delta);
    child->set_anchoredPosition(c.anchored);
    const Rect r = child->rect();
    // An absolute tolerance suits this better than a relative one, since several expected values
    // are 0.
    EXPECT_NEAR(r.x, c.expected_rect.x, 1e-4f);
    EXPECT_NEAR(r.y, c.expected_rect.y, 1e-4f);
    EXPECT_NEAR(r.width, c.expected_rect.width, 1e-4f);
    EXPECT_NEAR(r.height, c.expected_rect.height, 1e-4f);
    // The expected point is the anchor reference point, taken between the two anchors in
    // proportion to the pivot, plus the anchored position.
    ExpectNear(Vector2(child->localPosition()), c.expected_local);
    ExpectNear(child->anchoredPosition(), c.anchored);
}

// In "stretch_with_inset" the anchors span 200 x 100 and the delta (-20, -10) leaves 180 x 90. The
// pivot (0, 1) puts the rectangle at x 0, y -90 and the reference point at the parent's top left,
// (-100, 50). In "quarter_anchor" the anchors lie at x -50 and 50, so the width is 100 + 10 = 110
// and the left edge is -55. In "odd_pivot" a quarter of 40 lies left of the pivot and three
// quarters of 20 below it, hence -10 and -15.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorPivotTable,
    ::testing::Values(
        AnchorCase{"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {40, 20}, {-20, -10, 40, 20}, {0, 0}},
        AnchorCase{"bottom_left_corner", {0, 0}, {0, 0}, {0, 0}, {10, 5}, {40, 20}, {0, 0, 40, 20}, {-90, -45}},
        AnchorCase{"top_right_pivot", {1, 1}, {1, 1}, {1, 1}, {-10, -5}, {40, 20}, {-40, -20, 40, 20}, {90, 45}},
        AnchorCase{"stretch_all", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-100, -50, 200, 100}, {0, 0}},
        AnchorCase{"stretch_with_inset", {0, 0}, {1, 1}, {0, 1}, {0, 0}, {-20, -10}, {0, -90, 180, 90}, {-100, 50}},
        AnchorCase{"stretch_x_top", {0, 1}, {1, 1}, {0.5f, 1}, {0, -8}, {0, 30}, {-100, -30, 200, 30}, {0, 42}},
        AnchorCase{"quarter_anchor", {0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.5f}, {5, 0}, {10, 10}, {-55, -5, 110, 10}, {5, 0}},
        AnchorCase{"odd_pivot", {0.5f, 0}, {0.5f, 0}, {0.25f, 0.75f}, {0, 0}, {40, 20}, {-10, -15, 40, 20}, {0, -50}}),
    [](const ::testing::TestParamInfo<AnchorCase>& i) { return std::string(i.param.name); });

TEST_F(RectTransformTest, ChildrenKeepAnchoredPositionsWhenTheParentResizes) {
    RectTransform* parent = MakeRect("parent", nullptr, Vector2(200, 100));
    RectTransform* corner = MakeRect("corner", parent, Vector2(10, 10));
    corner->set_anchorMin(Vector2(1, 1));
    corner->set_anchorMax(Vector2(1, 1));
    corner->set_anchoredPosition(Vector2(-5, -5));
    // Zero size delta, so once the anchors are stretched its size is exactly the parent's.
    RectTransform* fill = MakeRect("fill", parent, Vector2::zero);
    fill->set_anchorMin(Vector2::zero);
    fill->set_anchorMax(Vector2::one);
    parent->set_sizeDelta(Vector2(400, 300));
    ExpectNear(corner->anchoredPosition(), Vector2(-5, -5));
    // The anchor moved to the new top-right corner (200, 150), and the offset of -5 still applies.
    ExpectNear(Vector2(corner->localPosition()), Vector2(195, 145));
    EXPECT_FLOAT_EQ(fill->rect().width, 400);
    EXPECT_FLOAT_EQ(fill->rect().height, 300);
}

TEST_F(RectTransformTest, ReparentingKeepsTheAnchoredPositionOrTheWorldPosition) {
    RectTransform* a = MakeRect("a", nullptr, Vector2(200, 100));
    RectTransform* b = MakeRect("b", nullptr, Vector2(400, 300));
    // b now covers x 800..1200 and y -150..150 in world space.
    b->set_localPosition(Vector3(1000, 0, 0));
    RectTransform* item = MakeRect("item", a, Vector2(10, 10));
    item->set_anchorMin(Vector2(0, 1));
    item->set_anchorMax(Vector2(0, 1));
    item->set_anchoredPosition(Vector2(5, -5));
    // Local values kept: the item keeps its place relative to the new parent's top-left anchor.
    item->SetParent(b, false);
    ExpectNear(item->anchoredPosition(), Vector2(5, -5));
    ExpectNear(item->position(), Vector3(1000 - 200 + 5, 150 - 5, 0));
    // World position kept: the anchored position follows from it.
    const Vector3 world = item->position();
    item->SetParent(a, true);
    ExpectNear(item->position(), world);
    // The top-left anchor of a is at (-100, 50), so the offset is the world point minus that: (805
    // + 100, 145 - 50).
    ExpectNear(item->anchoredPosition(), Vector2(world.x + 100, world.y - 50));
    // A local position written directly shows in the anchored position.
    item->set_localPosition(Vector3(-100, 50, 0));
    // (-100, 50) is the anchor point itself, which leaves no offset.
    ExpectNear(item->anchoredPosition(), Vector2::zero);
}

TEST_F(RectTransformTest, WorldCornersAreBottomLeftTopLeftTopRightBottomRight) {
    RectTransform* rt = MakeRect("r", nullptr, Vector2(40, 20));
    // With the pivot at the bottom left, the position set next is also corner 0.
    rt->set_pivot(Vector2(0, 0));
    rt->set_localPosition(Vector3(100, 200, 0));
    rt->set_localScale(Vector3(2, 2, 1));
    Vector3 c[4];
    rt->GetWorldCorners(c);
    ExpectNear(c[0], Vector3(100, 200, 0));
    ExpectNear(c[1], Vector3(100, 240, 0));
    // The scale doubles 40 x 20 to 80 x 40, measured from the pivot at (100, 200).
    ExpectNear(c[2], Vector3(180, 240, 0));
    ExpectNear(c[3], Vector3(180, 200, 0));
}

TEST_F(RectTransformTest, SizeWithCurrentAnchorsAndOffsets) {
    RectTransform* parent = MakeRect("parent", nullptr, Vector2(200, 100));
    RectTransform* child = MakeRect("child", parent);
    child->set_anchorMin(Vector2(0, 0));
    child->set_anchorMax(Vector2(0.5f, 1));
    // The setter keeps the anchors and solves for the size delta, which is why the deltas below
    // differ from the sizes asked for.
    child->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 150);
    child->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 60);
    EXPECT_FLOAT_EQ(child->rect().width, 150);
    EXPECT_FLOAT_EQ(child->rect().height, 60);
    EXPECT_FLOAT_EQ(child->sizeDelta().x, 50);   // 150 - 0.5 * 200
    EXPECT_FLOAT_EQ(child->sizeDelta().y, -40);  // 60 - 100
    child->set_offsetMin(Vector2(10, 10));
    child->set_offsetMax(Vector2(-10, -10));
    // Both are read after both writes, so this also shows that setting the maximum did not move
    // the minimum.
    ExpectNear(child->offsetMin(), Vector2(10, 10));
    ExpectNear(child->offsetMax(), Vector2(-10, -10));
    // The anchors span 100 x 100 here, and 10 is taken off at each side.
    EXPECT_FLOAT_EQ(child->rect().width, 80);
    EXPECT_FLOAT_EQ(child->rect().height, 80);
}

TEST_F(RectTransformTest, InsetFromParentEdge) {
    RectTransform* parent = MakeRect("parent", nullptr, Vector2(200, 100));
    RectTransform* child = MakeRect("child", parent);
    child->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Left, 10, 30);
    child->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Top, 5, 20);
    Vector3 c[4];
    child->GetLocalCorners(c);
    // Local corners are relative to the pivot. Adding the local position puts them in the parent's
    // space, so the check does not depend on the child's pivot.
    const Vector3 bl = child->localPosition() + c[0];
    const Vector3 tr = child->localPosition() + c[2];
    // Left: -100 + 10 = -90, and 30 wide ends at -60. Top: 50 - 5 = 45, and 20 high ends at 25.
    ExpectNear(Vector2(bl), Vector2(-90, 25));
    ExpectNear(Vector2(tr), Vector2(-60, 45));
}

TEST_F(RectTransformTest, OverlayCanvasCoversTheScreen) {
    Canvas* canvas = MakeCanvas();
    auto* rt = dynamic_cast<RectTransform*>(canvas->transform());
    ASSERT_NE(rt, nullptr);
    EXPECT_FLOAT_EQ(rt->rect().width, 800);
    EXPECT_FLOAT_EQ(rt->rect().height, 600);
    // The overlay uses screen pixels as world units, with its centre at half of 800 x 600.
    ExpectNear(rt->position(), Vector3(400, 300, 0));
    canvas->set_scaleFactor(2);
    // The rectangle shrinks as the scale grows, so 400 units at scale 2 still cover 800 pixels.
    EXPECT_FLOAT_EQ(rt->rect().width, 400);
    ExpectNear(rt->lossyScale(), Vector3(2, 2, 2));
    canvas->set_scaleFactor(0);  // refused
    // The screen size is divided by this factor, so zero has no usable result and the last valid
    // value stays.
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2);
}

}  // namespace
}  // namespace OvraEngine::testing
