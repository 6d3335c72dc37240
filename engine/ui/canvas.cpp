/*
 * Fits root canvases to the screen or a camera's view, combines canvas group settings down the
 * hierarchy, and maps screen points onto rectangles. Canvas setters that affect placement call
 * UpdateRootRect at once, which writes size, scale and pose to the RectTransform. CanvasGroup
 * setters notify the UI behaviours below them, while the Inherited methods work out the combined
 * value afresh by walking up the parents. The rectangle tests build on one another: screen point
 * to world plane, then to local point, then to containment.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/math/mathf.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas_update.h"
#include "engine/ui/rect_transform.h"

namespace OvraEngine {

namespace {
std::vector<Canvas*>& Canvases() {
    static std::vector<Canvas*> list;
    return list;
}
}  // namespace

Canvas::Canvas() = default;
Canvas::~Canvas() { std::erase(Canvases(), this); }

void Canvas::OnEnable() {
    if (std::find(Canvases().begin(), Canvases().end(), this) == Canvases().end()) Canvases().push_back(this);
    // Must come before UpdateRootRect, which returns without doing anything when the transform is
    // not a RectTransform.
    RectTransform::Ensure(gameObject());
    UpdateRootRect();
    // The frame rebuild also follows screen size changes, so it runs while a canvas exists.
    CanvasUpdateRegistry::Install(Engine::Current());
}
void Canvas::OnDisable() { std::erase(Canvases(), this); }

const std::vector<Canvas*>& Canvas::allCanvases() { return Canvases(); }
void Canvas::ForceUpdateCanvases() { CanvasUpdateRegistry::PerformUpdate(); }

void Canvas::set_renderMode(RenderMode m) {
    render_mode_ = m;
    UpdateRootRect();
}
void Canvas::set_worldCamera(Camera* c) {
    world_camera_ = c;
    UpdateRootRect();
}
void Canvas::set_planeDistance(float d) {
    plane_distance_ = d;
    UpdateRootRect();
}
void Canvas::set_scaleFactor(float s) {
    // Written as a negated test so that NaN is refused too; UpdateRootRect divides by this factor.
    if (!(s > 0.0f)) {
        Debug::LogWarning("Canvas scale factor must be greater than 0; the value is ignored.", this);
        return;
    }
    scale_factor_ = s;
    UpdateRootRect();
}

// A canvas is nested as soon as one ancestor carries an enabled canvas; disabled ones are passed
// over, so switching a parent canvas off can turn its child into a root.
bool Canvas::isRootCanvas() const {
    for (Transform* t = transform() ? transform()->parent() : nullptr; t; t = t->parent())
        if (auto* c = t->gameObject()->GetComponent<Canvas>(); c && c->enabled()) return false;
    return true;
}

// Walks to the top without stopping early, so the outermost enabled canvas wins; with none above,
// the canvas is its own root.
Canvas* Canvas::rootCanvas() const {
    Canvas* root = const_cast<Canvas*>(this);
    for (Transform* t = transform() ? transform()->parent() : nullptr; t; t = t->parent())
        if (auto* c = t->gameObject()->GetComponent<Canvas>(); c && c->enabled()) root = c;
    return root;
}

Camera* Canvas::eventCamera() const {
    const Canvas* root = rootCanvas();
    if (root->render_mode_ == RenderMode::ScreenSpaceOverlay) return nullptr;
    // Without a camera this mode is laid out like an overlay in UpdateRootRect, so its events need
    // no camera either. Only a world-space canvas gets as far as falling back to the main camera.
    if (root->render_mode_ == RenderMode::ScreenSpaceCamera && !root->world_camera_) return nullptr;
    return root->world_camera_ ? root->world_camera_ : Camera::main();
}

namespace {
bool Differs(const Vector3& a, const Vector3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }
bool Differs(const Vector2& a, const Vector2& b) { return a.x != b.x || a.y != b.y; }
}  // namespace

void Canvas::UpdateRootRect() {
    auto* rt = dynamic_cast<RectTransform*>(transform());
    // Nested and world-space canvases keep the rectangle they were given.
    if (!rt || !isRootCanvas() || render_mode_ == RenderMode::WorldSpace) return;
    Camera* cam = render_mode_ == RenderMode::ScreenSpaceCamera ? world_camera_ : nullptr;
    const float w = cam ? cam->pixelRect().width : static_cast<float>(std::max(Screen::width(), 1));
    const float h = cam ? cam->pixelRect().height : static_cast<float>(std::max(Screen::height(), 1));
    // Values are written only when they differ, so a still canvas does not count as moved.
    if (Differs(rt->anchorMin(), Vector2::zero)) rt->set_anchorMin(Vector2::zero);
    if (Differs(rt->anchorMax(), Vector2::zero)) rt->set_anchorMax(Vector2::zero);
    if (Differs(rt->pivot(), Vector2(0.5f, 0.5f))) rt->set_pivot(Vector2(0.5f, 0.5f));
    // The size is in canvas units: a 1920 x 1080 screen at scale factor 2 gives 960 x 540, and the
    // scale set below brings it back to full size.
    rt->set_sizeDelta(Vector2(w / scale_factor_, h / scale_factor_));
    Vector3 position, scale;
    Quaternion rotation = Quaternion::identity;
    if (!cam) {
        scale = Vector3(scale_factor_, scale_factor_, scale_factor_);
        // Overlay world units are pixels with the origin at the bottom-left, so the centred pivot
        // goes to half the screen size.
        position = Vector3(w * 0.5f, h * 0.5f, 0.0f);
    } else {
        // In front of the camera at the plane distance, filling its view.
        const Transform* ct = cam->transform();
        // Height of the camera's view in world units at the canvas plane. In perspective it grows
        // with the plane distance; in orthographic mode the distance does not matter.
        const float world_h = cam->orthographic()
                                  ? 2.0f * cam->orthographicSize()
                                  : 2.0f * plane_distance_ * std::tan(cam->fieldOfView() * Mathf::Deg2Rad * 0.5f);
        // World units per canvas unit. An orthographic size of 5 gives a view 10 units high; with
        // h = 1080 and scale factor 2 the canvas is 540 units high, so k is 10 / 540, about
        // 0.0185.
        const float k = world_h / (h / scale_factor_);
        scale = Vector3(k, k, k);
        position = cam->ViewportToWorldPoint(Vector3(0.5f, 0.5f, plane_distance_));
        if (ct) rotation = ct->rotation();
    }
    const Quaternion r = rt->rotation();
    if (r.x != rotation.x || r.y != rotation.y || r.z != rotation.z || r.w != rotation.w) rt->set_rotation(rotation);
    if (Differs(rt->localScale(), scale)) rt->set_localScale(scale);
    // Offsets up to 1e-5 units are left alone, so rounding in the computed world position does not
    // count as a move.
    if (Differs(rt->position(), position) && (rt->position() - position).sqrMagnitude() > 1e-10f) rt->set_position(position);
}

// ---- canvas groups ------------------------------------------------------------------------
void CanvasGroup::Changed() {
    if (!gameObject()) return;
    gameObject()->VisitHierarchy(true, [](GameObject* go) {
        for (Component* c : go->components())
            if (auto* b = dynamic_cast<UIBehaviour*>(c)) b->OnCanvasGroupChanged();
        return true;
    });
}
void CanvasGroup::set_alpha(float a) {
    alpha_ = Mathf::Clamp01(a);
    Changed();
}
void CanvasGroup::set_interactable(bool v) {
    interactable_ = v;
    Changed();
}
void CanvasGroup::set_blocksRaycasts(bool v) {
    blocks_raycasts_ = v;
    Changed();
}
void CanvasGroup::set_ignoreParentGroups(bool v) {
    ignore_parent_groups_ = v;
    Changed();
}
// ForEachGroup skips groups that are not active and enabled, so switching one on or off alters the
// inherited result just as a setter does.
void CanvasGroup::OnEnable() { Changed(); }
void CanvasGroup::OnDisable() { Changed(); }

namespace {
template <class F>
void ForEachGroup(const GameObject* go, F&& f) {
    for (const Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
        bool stop = false;
        for (CanvasGroup* g : t->gameObject()->GetComponents<CanvasGroup>()) {
            if (!g->isActiveAndEnabled()) continue;
            f(g);
            if (g->ignoreParentGroups()) stop = true;
        }
        if (stop) return;
    }
}
}  // namespace

float CanvasGroup::InheritedAlpha(const GameObject* go) {
    float a = 1.0f;
    // Alphas multiply: 0.5 on the object and 0.5 on its parent give 0.25, or 0.5 if the object's
    // own group ignores parent groups. With no groups the result stays 1.
    ForEachGroup(go, [&](CanvasGroup* g) { a *= g->alpha(); });
    return a;
}
bool CanvasGroup::InheritedInteractable(const GameObject* go) {
    bool v = true;
    // One group that says no is enough; a group further up cannot switch interaction back on.
    ForEachGroup(go, [&](CanvasGroup* g) { v = v && g->interactable(); });
    return v;
}
bool CanvasGroup::InheritedBlocksRaycasts(const GameObject* go) {
    bool v = true;
    ForEachGroup(go, [&](CanvasGroup* g) { v = v && g->blocksRaycasts(); });
    return v;
}

// ---- rectangle utility --------------------------------------------------------------------
bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform* rect, const Vector2& screenPoint,
                                                              const Camera* cam, Vector3& worldPoint) {
    worldPoint = Vector3::zero;
    if (!rect) return false;
    rect->SyncWithParent();
    Vector3 origin, dir;
    if (cam) {
        // The z passed here has no effect, since the camera starts its rays on the near plane.
        const Ray r = cam->ScreenPointToRay(Vector3(screenPoint.x, screenPoint.y, 0));
        origin = r.origin;
        dir = r.direction;
    } else {
        // Overlay rays run along +z from well in front of the canvas, so rectangles with a z
        // somewhat below 0 are still hit.
        origin = Vector3(screenPoint.x, screenPoint.y, -1000.0f);
        dir = Vector3(0, 0, 1);
    }
    const Vector3 normal = rect->rotation() * Vector3(0, 0, -1);
    const float denom = Vector3::Dot(dir, normal);
    if (std::fabs(denom) < 1e-6f) return false;  // parallel to the plane
    // For an unrotated overlay rectangle at z = 0, denom is -1 and the dot product -1000, so t is
    // 1000 and the hit lands at z = 0. Flipping the normal would change both signs, so a rectangle
    // seen from behind is hit as well.
    const float t = Vector3::Dot(rect->position() - origin, normal) / denom;
    if (t < 0.0f) return false;
    worldPoint = origin + dir * t;
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform* rect, const Vector2& screenPoint,
                                                              const Camera* cam, Vector2& localPoint) {
    // Set first, so that a failed call leaves zero and not the caller's old value. Zero is also a
    // valid hit, so callers must look at the return value.
    localPoint = Vector2::zero;
    Vector3 w;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, cam, w)) return false;
    const Vector3 l = rect->InverseTransformPoint(w);
    localPoint = Vector2(l.x, l.y);
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform* rect, const Vector2& screenPoint,
                                                        const Camera* cam) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, cam, local)) return false;
    const Rect r = rect->rect();
    // All four edges count as inside, so two rectangles that touch both contain a point on their
    // shared edge.
    return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* cam, const Vector3& worldPoint) {
    // Without a camera, world x and y already are pixels, matching how UpdateRootRect places an
    // overlay canvas.
    if (!cam) return Vector2(worldPoint.x, worldPoint.y);
    const Vector3 s = cam->WorldToScreenPoint(worldPoint);
    return Vector2(s.x, s.y);
}

Rect RectTransformUtility::PixelAdjustRect(const RectTransform* rect, const Canvas* canvas) {
    if (!rect) return Rect();
    const Rect r = rect->rect();
    if (!canvas || !canvas->pixelPerfect()) return r;
    // Rounding happens in the rectangle's local units, each value by itself, with halves going
    // away from zero: x = -50.5 becomes -51 and a width of 100.4 becomes 100.
    return Rect(std::round(r.x), std::round(r.y), std::round(r.width), std::round(r.height));
}

}  // namespace OvraEngine
