/*
 * Keeps a shared list of cameras, joined in OnEnable and left in OnDisable, and converts points
 * between world, viewport and screen space. A world point passes through the camera's transform
 * into view space, then into 0 to 1 viewport coordinates, then into pixels by way of pixelRect;
 * the reverse methods undo these steps in the opposite order. z travels along as view-space
 * distance, not projected depth, which is what allows the round trip.
 */
#include "engine/ui/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/math/mathf.h"
#include "engine/ui/ui_types.h"

namespace OvraEngine {

namespace {
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> list;
    return list;
}
}  // namespace

Camera::Camera() { RegisterUITypes(); }
// Erasing here as well keeps a dangling pointer out of the list if OnDisable did not run first;
// erasing an absent entry does nothing.
Camera::~Camera() { std::erase(Cameras(), this); }

void Camera::OnEnable() {
    if (std::find(Cameras().begin(), Cameras().end(), this) == Cameras().end()) Cameras().push_back(this);
}
void Camera::OnDisable() { std::erase(Cameras(), this); }

const std::vector<Camera*>& Camera::allCameras() { return Cameras(); }
Camera* Camera::main() {
    // The list is in enable order, so among several tagged cameras the earliest enabled one wins;
    // disabling and enabling a camera moves it to the end.
    for (Camera* c : Cameras())
        if (c->gameObject() && c->gameObject()->CompareTag("MainCamera")) return c;
    return nullptr;
}

void Camera::SetTargetSize(int width, int height) {
    // The minimum of 1 keeps 0 free as the mark for "no target size set", which pixelRect tests.
    target_w_ = std::max(width, 1);
    target_h_ = std::max(height, 1);
}
void Camera::ClearTargetSize() { target_w_ = target_h_ = 0; }

Rect Camera::pixelRect() const {
    const float w = static_cast<float>(target_w_ > 0 ? target_w_ : std::max(Screen::width(), 1));
    const float h = static_cast<float>(target_h_ > 0 ? target_h_ : std::max(Screen::height(), 1));
    // A target of 800 x 600 with a viewport rectangle of (0.5, 0, 0.5, 1) gives (400, 0, 400,
    // 600).
    return Rect(rect_.x * w, rect_.y * h, rect_.width * w, rect_.height * h);
}
int Camera::pixelWidth() const { return static_cast<int>(pixelRect().width); }
int Camera::pixelHeight() const { return static_cast<int>(pixelRect().height); }
float Camera::aspect() const {
    const Rect r = pixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    const Transform* t = transform();
    return t ? t->worldToLocalMatrix() : Matrix4x4::identity;
}

Matrix4x4 Camera::projectionMatrix() const {
    if (orthographic_) {
        // The orthographic size is half the view height: size 5 at aspect 2 spans -10 to 10 across
        // and -5 to 5 up.
        const float w = orthographic_size_ * aspect();
        return Matrix4x4::Ortho(-w, w, -orthographic_size_, orthographic_size_, near_, far_);
    }
    return Matrix4x4::Perspective(field_of_view_, aspect(), near_, far_);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& p) const {
    const Vector3 v = worldToCameraMatrix().MultiplyPoint3x4(p);
    float nx, ny;
    if (orthographic_) {
        nx = v.x / (orthographic_size_ * aspect());
        ny = v.y / orthographic_size_;
    } else {
        const float t = std::tan(field_of_view_ * Mathf::Deg2Rad * 0.5f);
        // Keeps the division finite for a point in the camera's own plane; the returned z is still
        // the unmodified v.z.
        const float d = std::fabs(v.z) < 1e-12f ? 1e-12f : v.z;
        // d * t is half the view height at that depth. With a 90 degree field of view t is 1, so y
        // = 3 at z = 6 gives ny = 0.5 and a viewport y of 0.75.
        nx = v.x / (d * t * aspect());
        ny = v.y / (d * t);
    }
    return Vector3((nx + 1.0f) * 0.5f, (ny + 1.0f) * 0.5f, v.z);
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& p) const {
    const float nx = p.x * 2.0f - 1.0f;
    const float ny = p.y * 2.0f - 1.0f;
    Vector3 v;
    if (orthographic_) {
        v = Vector3(nx * orthographic_size_ * aspect(), ny * orthographic_size_, p.z);
    } else {
        const float t = std::tan(field_of_view_ * Mathf::Deg2Rad * 0.5f);
        v = Vector3(nx * p.z * t * aspect(), ny * p.z * t, p.z);
    }
    const Transform* tr = transform();
    return tr ? tr->localToWorldMatrix().MultiplyPoint3x4(v) : v;
}

Vector3 Camera::ScreenToViewportPoint(const Vector3& p) const {
    const Rect r = pixelRect();
    return Vector3((p.x - r.x) / r.width, (p.y - r.y) / r.height, p.z);
}
Vector3 Camera::ViewportToScreenPoint(const Vector3& p) const {
    const Rect r = pixelRect();
    return Vector3(p.x * r.width + r.x, p.y * r.height + r.y, p.z);
}
Vector3 Camera::WorldToScreenPoint(const Vector3& p) const { return ViewportToScreenPoint(WorldToViewportPoint(p)); }
Vector3 Camera::ScreenToWorldPoint(const Vector3& p) const { return ViewportToWorldPoint(ScreenToViewportPoint(p)); }

Ray Camera::ViewportPointToRay(const Vector3& p) const {
    // The caller's z is ignored: the ray starts on the near plane.
    const Vector3 a = ViewportToWorldPoint(Vector3(p.x, p.y, near_));
    if (orthographic_) {
        const Transform* t = transform();
        return Ray(a, t ? t->forward() : Vector3(0, 0, 1));
    }
    // In perspective the sideways offset grows with depth, so a second point one unit deeper on
    // the same viewport position gives the direction.
    const Vector3 b = ViewportToWorldPoint(Vector3(p.x, p.y, near_ + 1.0f));
    return Ray(a, (b - a).normalized());
}
Ray Camera::ScreenPointToRay(const Vector3& p) const { return ViewportPointToRay(ScreenToViewportPoint(p)); }

}  // namespace OvraEngine
