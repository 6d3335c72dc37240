/*
 * Checks that cloning a UI subtree gives an independent copy with the same layout and settings.
 * The fixture registers the types before a test body runs; each test then builds a source tree
 * through setters, calls Instantiate and compares the clone with the literals it set. References
 * between objects of the tree must lead to the cloned counterparts, which the tests confirm by
 * comparing pointers with both the source and the copy.
 */
#include "engine/serialize/serialize.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_types.h"
#include "engine/ui/widgets.h"
#include "tests/engine/ui/ui_test_util.h"

namespace OvraEngine::testing {
namespace {

class AuthoredTest : public UITest {
protected:
    // Base setup runs first and both registrations follow it, so they are in place before a test
    // creates or clones a component.
    void SetUp() override {
        UITest::SetUp();
        InitializeAuthoredData();
        RegisterUITypes();
    }
};

TEST_F(AuthoredTest, InstantiateCopiesRectanglesGraphicsAndReferences) {
    Canvas* canvas = MakeCanvas();
    auto* root = dynamic_cast<RectTransform*>(canvas->transform());
    RectTransform* cell = MakeRect("cell", root, Vector2(120, 40));
    // Anchors and pivot all sit at the top-left corner, so a copy left with centred values would
    // fail the comparisons below.
    cell->set_anchorMin(Vector2(0, 1));
    cell->set_anchorMax(Vector2(0, 1));
    cell->set_pivot(Vector2(0, 1));
    cell->set_anchoredPosition(Vector2(10, -20));
    Image* img = cell->gameObject()->AddComponent<Image>();
    img->set_color(Color(0, 0.5f, 1, 1));
    img->set_type(Image::Type::Filled);
    img->set_fillAmount(0.25f);
    RectTransform* label_rt = MakeRect("label", cell, Vector2(100, 30));
    Text* label = label_rt->gameObject()->AddComponent<Text>();
    label->set_text("hello");
    label->set_alignment(TextAnchor::MiddleCenter);
    Button* button = cell->gameObject()->AddComponent<Button>();
    button->set_targetGraphic(img);

    RectTransform* copy = Instantiate(cell, root, false);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, cell);
    ExpectNear(copy->anchorMin(), Vector2(0, 1));
    ExpectNear(copy->pivot(), Vector2(0, 1));
    ExpectNear(copy->sizeDelta(), Vector2(120, 40));
    ExpectNear(copy->anchoredPosition(), Vector2(10, -20));
    Image* img2 = copy->GetComponent<Image>();
    ASSERT_NE(img2, nullptr);
    EXPECT_EQ(img2->type(), Image::Type::Filled);
    EXPECT_FLOAT_EQ(img2->fillAmount(), 0.25f);
    EXPECT_FLOAT_EQ(img2->color().b, 1.0f);
    Text* label2 = copy->GetComponentInChildren<Text>();
    ASSERT_NE(label2, nullptr);
    // Equal text alone would also hold for the source label, so the pointer check shows that the
    // child was cloned too.
    EXPECT_NE(label2, label);
    EXPECT_EQ(label2->text(), "hello");
    EXPECT_EQ(label2->alignment(), TextAnchor::MiddleCenter);
    EXPECT_NE(dynamic_cast<RectTransform*>(label2->transform()), nullptr);
    // A reference inside the copied tree points at the copy.
    EXPECT_EQ(copy->GetComponent<Button>()->targetGraphic(), img2);
}

TEST_F(AuthoredTest, ScrollViewReferencesFollowTheCopy) {
    RectTransform* view = MakeRect("view", nullptr, Vector2(200, 200));
    RectTransform* content = MakeRect("content", view, Vector2(200, 800));
    ScrollRect* scroll = view->gameObject()->AddComponent<ScrollRect>();
    scroll->set_content(content);
    scroll->set_movementType(ScrollRect::MovementType::Clamped);
    RectTransform* copy = Instantiate(view);
    ASSERT_NE(copy, nullptr);
    ScrollRect* s2 = copy->GetComponent<ScrollRect>();
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->movementType(), ScrollRect::MovementType::Clamped);
    ASSERT_NE(s2->content(), nullptr);
    // The content must be a new object whose parent is the copied view; otherwise scrolling the
    // copy would move the source's content.
    EXPECT_NE(s2->content(), content);
    EXPECT_EQ(s2->content()->parent(), copy);
}

}  // namespace
}  // namespace OvraEngine::testing
