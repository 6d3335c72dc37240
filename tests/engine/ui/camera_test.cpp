/*
 * Checks the camera's conversions between world, screen and viewport space, for both projections,
 * and the rectangle utilities that turn a screen point into a panel's local point. Expected
 * numbers rest on an 800 x 600 screen with its origin at the bottom left; the z of a screen or
 * viewport point is the depth in front of the camera. Some tests compare with hand-computed
 * positions, others convert there and back and expect the starting point.
 */
#include "tests/engine/ui/ui_test_util.h"

namespace OvraEngine::testing {
namespace {

class CameraTest : public UITest {
protected:
    // By default the camera stands at z -10 and looks along +z. Orthographic size and field of
    // view are both set whichever projection is chosen, so a test can loop over the two without
    // further setup.
    Camera* MakeCamera(bool ortho, Vector3 pos = Vector3(0, 0, -10), Quaternion rot = Quaternion::identity) {
        GameObject* go = GameObject::Create("cam");
        go->transform()->set_position(pos);
        go->transform()->set_rotation(rot);
        Camera* cam = go->AddComponent<Camera>();
        cam->set_orthographic(ortho);
        cam->set_orthographicSize(5);
        cam->set_fieldOfView(60);
        return cam;
    }
};

TEST_F(CameraTest, CentreOfViewIsCentreOfScreenAtItsDepth) {
    for (bool ortho : {false, true}) {
        Camera* cam = MakeCamera(ortho);
        // Depth counts from the camera, not from the world origin: 5 - (-10) = 15.
        const Vector3 s = cam->WorldToScreenPoint(Vector3(0, 0, 5));
        ExpectNear(s, Vector3(400, 300, 15));
        const Vector3 v = cam->WorldToViewportPoint(Vector3(0, 0, 5));
        ExpectNear(v, Vector3(0.5f, 0.5f, 15));
    }
}

TEST_F(CameraTest, PerspectiveEdgesFollowTheFieldOfView) {
    Camera* cam = MakeCamera(false, Vector3::zero);
    // At depth d the view's half height is d * tan(30 deg).
    const float d = 10.0f;
    // The field of view of 60 degrees is vertical, so half of it is used: 10 * tan(30 deg) is
    // about 5.77. The horizontal half extent is that times 800 / 600, about 7.70.
    const float half_h = d * std::tan(30.0f * Mathf::Deg2Rad);
    const Vector3 top = cam->WorldToViewportPoint(Vector3(0, half_h, d));
    EXPECT_NEAR(top.y, 1.0f, 1e-4f);
    const Vector3 right = cam->WorldToViewportPoint(Vector3(half_h * 800.0f / 600.0f, 0, d));
    EXPECT_NEAR(right.x, 1.0f, 1e-4f);
}

TEST_F(CameraTest, OrthographicSizeIsHalfTheViewHeight) {
    Camera* cam = MakeCamera(true, Vector3::zero);
    // A size of 5 shows 10 world units over 600 pixels, or 60 pixels per unit, so y = 5 lands at
    // 300 + 300 = 600. The x of -6.67 below lands at 400 - 400 = 0.
    ExpectNear(cam->WorldToScreenPoint(Vector3(0, 5, 3)), Vector3(400, 600, 3));
    ExpectNear(cam->WorldToScreenPoint(Vector3(-5.0f * 800 / 600, -5, 3)), Vector3(0, 0, 3));
}

TEST_F(CameraTest, ScreenWorldRoundTripsThroughBothProjectionsAndARotatedCamera) {
    const Quaternion turned = Quaternion::Euler(10, 30, 0);
    for (bool ortho : {false, true}) {
        Camera* cam = MakeCamera(ortho, Vector3(1, 2, -20), turned);
        // The samples cover a screen corner, an inner point and one near the opposite edge, each
        // at a different depth, because under perspective the world position depends on z as well.
        for (const Vector3& s : {Vector3(0, 0, 5), Vector3(123, 456, 17), Vector3(799, 1, 0.5f)}) {
            const Vector3 w = cam->ScreenToWorldPoint(s);
            ExpectNear(cam->WorldToScreenPoint(w), s, 2e-3f);
        }
        const Vector3 vp(0.25f, 0.75f, 8);
        ExpectNear(cam->WorldToViewportPoint(cam->ViewportToWorldPoint(vp)), vp, 1e-4f);
    }
}

TEST_F(CameraTest, ScreenToLocalInRectangleRoundTripsThroughCameraCanvases) {
    for (bool ortho : {false, true}) {
        Camera* cam = MakeCamera(ortho, Vector3(0, 0, -10));
        Canvas* canvas = MakeCanvas();
        canvas->set_renderMode(RenderMode::ScreenSpaceCamera);
        canvas->set_planeDistance(50);
        canvas->set_worldCamera(cam);
        auto* root = dynamic_cast<RectTransform*>(canvas->transform());
        RectTransform* panel = MakeRect("panel", root, Vector2(200, 100));
        panel->set_anchoredPosition(Vector2(30, -40));
        // The canvas fills the view: its corners project to the screen corners.
        Vector3 corners[4];
        // Index 0 is the bottom-left corner and index 2 the top-right one, so these two are enough
        // to pin the whole rectangle.
        root->GetWorldCorners(corners);
        ExpectNear(Vector2(cam->WorldToScreenPoint(corners[0])), Vector2(0, 0), 1e-2f);
        ExpectNear(Vector2(cam->WorldToScreenPoint(corners[2])), Vector2(800, 600), 1e-2f);
        // The second sample is the panel's own top-left corner, half of 200 x 100 away from its
        // centre.
        for (const Vector2& local : {Vector2(0, 0), Vector2(-100, 50), Vector2(37.5f, -12.25f)}) {
            const Vector3 world = panel->TransformPoint(Vector3(local.x, local.y, 0));
            const Vector2 screen = RectTransformUtility::WorldToScreenPoint(cam, world);
            Vector2 back;
            ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(panel, screen, cam, back));
            ExpectNear(back, local, 2e-2f);
        }
        // The panel's centre on the screen: canvas units are screen pixels here.
        const Vector2 centre = RectTransformUtility::WorldToScreenPoint(cam, panel->position());
        // The anchored offset (30, -40) is added to the screen centre: 400 + 30 and 300 - 40.
        ExpectNear(centre, Vector2(430, 260), 1e-2f);
        EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(panel, Vector2(430, 260), cam));
        EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(panel, Vector2(10, 10), cam));
        // Both objects go before the next pass, so the orthographic round does not run beside the
        // perspective canvas and camera.
        Object::DestroyImmediate(canvas->gameObject());
        Object::DestroyImmediate(cam->gameObject());
    }
}

TEST_F(CameraTest, OverlayConversionUsesScreenPixels) {
    Canvas* canvas = MakeCanvas();
    RectTransform* panel = MakeRect("panel", dynamic_cast<RectTransform*>(canvas->transform()), Vector2(100, 100));
    Vector2 local;
    // A null camera means that screen pixels are used directly: (410, 290) less the panel's centre
    // (400, 300) gives (10, -10).
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(panel, Vector2(410, 290), nullptr, local));
    ExpectNear(local, Vector2(10, -10));
}

TEST_F(CameraTest, ConversionFailsWhenTheRayMissesThePlane) {
    Camera* cam = MakeCamera(false, Vector3::zero);
    RectTransform* edge_on = MakeRect("edge_on");
    edge_on->set_position(Vector3(0, 0, 10));
    edge_on->set_rotation(Quaternion::Euler(0, 90, 0));  // plane contains the view axis
    // The odd starting value shows that a failed conversion resets the output to zero and does not
    // just leave it untouched.
    Vector2 local(7, 7);
    EXPECT_FALSE(RectTransformUtility::ScreenPointToLocalPointInRectangle(edge_on, Vector2(400, 300), cam, local));
    ExpectNear(local, Vector2::zero);
    RectTransform* behind = MakeRect("behind");
    // The camera at the origin looks along +z, so the ray moves away from a plane at z -10 and
    // never meets it.
    behind->set_position(Vector3(0, 0, -10));
    EXPECT_FALSE(RectTransformUtility::ScreenPointToLocalPointInRectangle(behind, Vector2(400, 300), cam, local));
    EXPECT_FALSE(RectTransformUtility::ScreenPointToLocalPointInRectangle(nullptr, Vector2(400, 300), cam, local));
}

}  // namespace
}  // namespace OvraEngine::testing
