// Interface shortcuts: anchored position, size delta, canvas-group alpha and image fill.
#include <gtest/gtest.h>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "tween_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using OvraEngine::CanvasGroup;
using OvraEngine::Image;
using OvraEngine::Object;
using OvraEngine::RectTransform;
using S = TweenSettingExtensions;

class UiShortcutTest : public TweenTest {
protected:
    // The base fixture creates target_, so it has to run first. The tests use rect_ unchecked,
    // which is why a null result stops here.
    void SetUp() override {
        TweenTest::SetUp();
        rect_ = RectTransform::Ensure(target_);
        ASSERT_NE(rect_, nullptr);
    }
    RectTransform* rect_ = nullptr;
};

// The tween starts from the current position, so half the time gives half the offset on both axes.
TEST_F(UiShortcutTest, AnchorPosMovesBothAxes) {
    rect_->set_anchoredPosition(Vector2(0, 0));
    TweenExtensions::DOAnchorPos(rect_, Vector2(10, -20), 1.0f);
    Step(0.5f);
    EXPECT_NEAR(rect_->anchoredPosition().x, 5.0f, 1e-4);
    EXPECT_NEAR(rect_->anchoredPosition().y, -10.0f, 1e-4);
}

TEST_F(UiShortcutTest, AnchorPosYLeavesXFree) {
    rect_->set_anchoredPosition(Vector2(3, 0));
    auto t = TweenExtensions::DOAnchorPosY(rect_, 8.0f, 1.0f);
    EXPECT_EQ(t->plug_options_.axis_constraint_, AxisConstraint::Y);
    Step(0.5f);
    // Moving x by hand in mid-tween shows that the Y tween writes only y: x stays at -7 to the end
    // instead of returning to 3.
    rect_->set_anchoredPosition(Vector2(-7, rect_->anchoredPosition().y));
    Step(0.5f);
    EXPECT_NEAR(rect_->anchoredPosition().x, -7.0f, 1e-4);
    EXPECT_NEAR(rect_->anchoredPosition().y, 8.0f, 1e-4);

    // The X tween takes over at -7 and ends at 1, and y keeps the 8 left by the first tween.
    auto tx = TweenExtensions::DOAnchorPosX(rect_, 1.0f, 1.0f);
    EXPECT_EQ(tx->plug_options_.axis_constraint_, AxisConstraint::X);
    Step(1.0f);
    EXPECT_NEAR(rect_->anchoredPosition().x, 1.0f, 1e-4);
    EXPECT_NEAR(rect_->anchoredPosition().y, 8.0f, 1e-4);
}

TEST_F(UiShortcutTest, AnchorPos3DAndSizeDelta) {
    TweenExtensions::DOAnchorPos3D(rect_, Vector3(2, 4, 6), 1.0f);
    // The start size is set before the tween is made. Half-way, the width has grown from 100 to
    // 150 and the height has shrunk from 100 to 75.
    rect_->set_sizeDelta(Vector2(100, 100));
    TweenExtensions::DOSizeDelta(rect_, Vector2(200, 50), 1.0f);
    Step(0.5f);
    const Vector3 p = rect_->anchoredPosition3D();
    EXPECT_NEAR(p.x, 1.0f, 1e-4);
    EXPECT_NEAR(p.y, 2.0f, 1e-4);
    EXPECT_NEAR(p.z, 3.0f, 1e-4);
    EXPECT_NEAR(rect_->sizeDelta().x, 150.0f, 1e-3);
    EXPECT_NEAR(rect_->sizeDelta().y, 75.0f, 1e-3);
}

// Fill goes from 1 to 0.25, a change of -0.75: at 0.5 s it is 1 - 0.375 = 0.625, and at 0.75 s it
// is 1 - 0.5625 = 0.4375.
TEST_F(UiShortcutTest, FadeAndFillAmount) {
    auto* group = target_->AddComponent<CanvasGroup>();
    auto* image = target_->AddComponent<Image>();
    image->set_fillAmount(1.0f);
    auto fade = TweenExtensions::DOFade(group, 0.0f, 1.0f);
    TweenExtensions::DOFillAmount(image, 0.25f, 1.0f);
    EXPECT_EQ(fade->target_.Get(), group);
    Step(0.5f);
    EXPECT_NEAR(group->alpha(), 0.5f, 1e-5);
    EXPECT_NEAR(image->fillAmount(), 0.625f, 1e-5);
    // A destroyed component ends its tween; the other carries on.
    Object::DestroyImmediate(group);
    Step(0.25f);
    // A negative active_id_ shows that the fade has left the active tweens, although the handle
    // held here is still readable.
    EXPECT_LT(fade->active_id_, 0);
    EXPECT_NEAR(image->fillAmount(), 0.4375f, 1e-5);
}

}  // namespace
}  // namespace ovra::Tweening::testing
