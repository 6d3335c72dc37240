/*
 * Checks sizes and positions that layout groups, a grid and a content size fitter give to child
 * rectangles, against numbers worked out by hand. A test builds a small tree, sets the group's
 * properties, runs a layout pass and then reads the rectangles back. The pass is needed after a
 * property change, since the new positions are read from the children and not from the group. The
 * last test leaves the pass to the frame, and the one before it queries sizes without any pass.
 */
#include "engine/ui/layout.h"
#include "engine/ui/text.h"
#include "tests/engine/ui/ui_test_util.h"

namespace OvraEngine::testing {
namespace {

class LayoutTest : public UITest {
protected:
    // Starts the rectangle at 10 x 10, a size the tests do not ask for, so a matching result must
    // come from the layout pass. The wanted size sits on a LayoutElement, where the group can read
    // it.
    RectTransform* Child(RectTransform* parent, const std::string& name, float pw, float ph) {
        RectTransform* rt = MakeRect(name, parent, Vector2(10, 10));
        auto* le = rt->gameObject()->AddComponent<LayoutElement>();
        le->set_preferredWidth(pw);
        le->set_preferredHeight(ph);
        return rt;
    }
    // Centre of a child in its parent's local space.
    static Vector2 Centre(RectTransform* rt) {
        const Rect r = rt->rect();
        // The local position is where the pivot lies and the rectangle is measured from that
        // pivot, so the sum is the true centre whatever pivot the group leaves on the child.
        return Vector2(rt->localPosition()) + r.center();
    }
};

TEST_F(LayoutTest, HorizontalGroupAgainstHandComputedPositions) {
    RectTransform* parent = MakeRect("row", nullptr, Vector2(300, 100));  // rect -150..150, -50..50
    auto* group = parent->gameObject()->AddComponent<HorizontalLayoutGroup>();
    group->set_padding(RectOffset{10, 10, 5, 5});
    group->set_spacing(10);
    group->set_childForceExpandWidth(false);
    group->set_childForceExpandHeight(false);
    RectTransform* a = Child(parent, "a", 50, 20);
    RectTransform* b = Child(parent, "b", 70, 30);
    LayoutRebuilder::ForceRebuildLayoutImmediate(parent);
    EXPECT_FLOAT_EQ(a->rect().width, 50);
    EXPECT_FLOAT_EQ(b->rect().width, 70);
    EXPECT_FLOAT_EQ(a->rect().height, 20);
    // Left edge -150 + 10 = -140, plus half of 50 gives -115. Top edge 50 - 5 = 45, less half of
    // 20 gives 35.
    ExpectNear(Centre(a), Vector2(-115, 35));
    // b starts at -140 + 50 + 10 = -80, and half of 70 more gives -45. It hangs from the same top
    // edge, so 45 - 15 = 30.
    ExpectNear(Centre(b), Vector2(-45, 30));
    EXPECT_FLOAT_EQ(group->preferredWidth(), 150);   // 10 + 50 + 10 + 70 + 10
    EXPECT_FLOAT_EQ(group->preferredHeight(), 40);   // 5 + 30 + 5

    group->set_childAlignment(TextAnchor::MiddleCenter);
    LayoutRebuilder::ForceRebuildLayoutImmediate(parent);
    // The padded block is 150 wide and centred, so it starts at -75; a begins at -65 and its
    // centre is 25 further on.
    ExpectNear(Centre(a), Vector2(-40, 0));

    group->set_childAlignment(TextAnchor::UpperLeft);
    group->set_childForceExpandWidth(true);  // the 150 spare units split evenly
    LayoutRebuilder::ForceRebuildLayoutImmediate(parent);
    EXPECT_FLOAT_EQ(a->rect().width, 125);
    EXPECT_FLOAT_EQ(b->rect().width, 145);
    // The 145 here is the offset of b's left edge, 10 + 125 + 10, which happens to equal its
    // width.
    ExpectNear(Centre(b), Vector2(-150 + 145 + 72.5f, 30));

    group->set_reverseArrangement(true);
    LayoutRebuilder::ForceRebuildLayoutImmediate(parent);
    EXPECT_LT(Centre(b).x, Centre(a).x);
}

TEST_F(LayoutTest, VerticalGroupSkipsInactiveAndIgnoredChildren) {
    RectTransform* parent = MakeRect("column", nullptr, Vector2(100, 200));  // rect -50..50, -100..100
    auto* group = parent->gameObject()->AddComponent<VerticalLayoutGroup>();
    group->set_spacing(5);
    group->set_childForceExpandHeight(false);
    group->set_childForceExpandWidth(true);
    RectTransform* a = Child(parent, "a", 40, 30);
    RectTransform* hidden = Child(parent, "hidden", 40, 30);
    hidden->gameObject()->SetActive(false);
    RectTransform* ignored = Child(parent, "ignored", 40, 30);
    ignored->gameObject()->GetComponent<LayoutElement>()->set_ignoreLayout(true);
    RectTransform* b = Child(parent, "b", 40, 40);
    LayoutRebuilder::ForceRebuildLayoutImmediate(parent);
    EXPECT_FLOAT_EQ(a->rect().width, 100);  // expanded across the column
    // The column has no padding, so a hangs from the top: 100 - 15 = 85.
    ExpectNear(Centre(a), Vector2(0, 85));
    // b follows a directly. A slot kept for the hidden or the ignored child would push it down by
    // another 35.
    ExpectNear(Centre(b), Vector2(0, 100 - 30 - 5 - 20));
    EXPECT_FLOAT_EQ(group->preferredHeight(), 75);
}

TEST_F(LayoutTest, GridFillsRowsFromTheStartCorner) {
    RectTransform* parent = MakeRect("grid", nullptr, Vector2(300, 200));
    // With the pivot at the top left, x grows from 0 and y falls from 0, so the centres below read
    // as offsets from that corner.
    parent->set_pivot(Vector2(0, 1));  // rect 0..300, -200..0
    auto* grid = parent->gameObject()->AddComponent<GridLayoutGroup>();
    grid->set_cellSize(Vector2(100, 50));
    grid->set_spacing(Vector2(10, 10));
    std::vector<RectTransform*> cells;
    for (int i = 0; i < 5; ++i) cells.push_back(MakeRect("c" + std::to_string(i), parent, Vector2(1, 1)));
    LayoutRebuilder::ForceRebuildLayoutImmediate(parent);
    // Two columns fit (2 * 100 + 10 <= 300 < 3 * 100 + 2 * 10).
    ExpectNear(Centre(cells[0]), Vector2(50, -25));
    ExpectNear(Centre(cells[1]), Vector2(160, -25));
    // Index 3 is row 1, column 1: x = 110 + 50 and y = -(60 + 25).
    ExpectNear(Centre(cells[3]), Vector2(160, -85));
    ExpectNear(Centre(cells[4]), Vector2(50, -145));
    EXPECT_FLOAT_EQ(cells[4]->rect().width, 100);
    // Three cells of 50 and two gaps of 10.
    EXPECT_FLOAT_EQ(grid->preferredHeight(), 170);  // three rows

    grid->set_startCorner(GridLayoutGroup::Corner::UpperRight);
    LayoutRebuilder::ForceRebuildLayoutImmediate(parent);
    // The first cell takes the right one of the two columns. The block itself stays at the left,
    // so x is 160 and not 250.
    ExpectNear(Centre(cells[0]), Vector2(160, -25));

    grid->set_startCorner(GridLayoutGroup::Corner::UpperLeft);
    grid->set_constraint(GridLayoutGroup::Constraint::FixedColumnCount);
    grid->set_constraintCount(3);
    LayoutRebuilder::ForceRebuildLayoutImmediate(parent);
    // Three columns are forced although they need 320 units, so this cell spans 220..320 and runs
    // past the parent's right edge at 300.
    ExpectNear(Centre(cells[2]), Vector2(270, -25));
    ExpectNear(Centre(cells[3]), Vector2(50, -85));
}

TEST_F(LayoutTest, UtilityPicksByPriorityAndPreferredIsAtLeastMin) {
    RectTransform* rt = MakeRect("label", nullptr, Vector2(500, 50));
    Text* text = rt->gameObject()->AddComponent<Text>();
    text->set_fontSize(20);
    text->set_text("ab c");
    // Sum of the advances at size 20: 12 + 13 + 6 + 11.
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(rt), 42);
    auto* le = rt->gameObject()->AddComponent<LayoutElement>();
    le->set_preferredWidth(100);
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(rt), 100);  // priority 1 beats the text's 0
    le->set_minWidth(150);
    EXPECT_FLOAT_EQ(LayoutUtility::GetMinWidth(rt), 150);
    // The preferred width of 100 is raised to the minimum of 150.
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(rt), 150);
    le->set_enabled(false);
    // A disabled element drops out of the query, its minimum included, and the text answers again.
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(rt), 42);
    EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleWidth(rt), 0);
}

TEST_F(LayoutTest, FitterGrowsAContentToItsChildrenAndTheFrameRebuildRunsIt) {
    RectTransform* content = MakeRect("content", nullptr, Vector2(100, 10));
    content->set_pivot(Vector2(0.5f, 1));
    auto* group = content->gameObject()->AddComponent<VerticalLayoutGroup>();
    group->set_spacing(5);
    auto* fitter = content->gameObject()->AddComponent<ContentSizeFitter>();
    fitter->set_verticalFit(ContentSizeFitter::FitMode::PreferredSize);
    Child(content, "a", 10, 30);
    Child(content, "b", 10, 40);
    Frame();
    // 30 + 5 + 40. No rebuild is forced here, so the frame has to pick up the pending layout.
    EXPECT_FLOAT_EQ(content->rect().height, 75);
    EXPECT_FLOAT_EQ(content->GetPreferredSize().y, 75);
    Child(content, "c", 10, 20);
    Frame();
    // The new child must mark the layout as changed by itself: 75 + 5 + 20.
    EXPECT_FLOAT_EQ(content->rect().height, 100);
}

}  // namespace
}  // namespace OvraEngine::testing
