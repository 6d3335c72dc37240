// A minimal camera for the canvas: projection and the world <-> screen <-> viewport
// conversions. Screen points are in pixels with (0, 0) at the bottom-left of the camera's
// pixel rectangle; z is the distance in front of the camera along its forward axis.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/math/matrix.h"
#include "engine/math/ray.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"

namespace OvraEngine {

class Camera : public Behaviour {
public:
    Camera();
    ~Camera() override;

    bool orthographic() const { return orthographic_; }
    void set_orthographic(bool v) { orthographic_ = v; }
    float orthographicSize() const { return orthographic_size_; }
    void set_orthographicSize(float v) { orthographic_size_ = v; }
    float fieldOfView() const { return field_of_view_; }
    void set_fieldOfView(float v) { field_of_view_ = v; }
    float nearClipPlane() const { return near_; }
    void set_nearClipPlane(float v) { near_ = v; }
    float farClipPlane() const { return far_; }
    void set_farClipPlane(float v) { far_ = v; }
    float depth() const { return depth_; }
    void set_depth(float v) { depth_ = v; }
    int cullingMask() const { return culling_mask_; }
    void set_cullingMask(int v) { culling_mask_ = v; }

    // Normalised viewport rectangle within the target (default 0, 0, 1, 1).
    const Rect& rect() const { return rect_; }
    void set_rect(const Rect& r) { rect_ = r; }
    // Size of the render target in pixels: the screen unless a target size is set.
    void SetTargetSize(int width, int height);
    void ClearTargetSize();
    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;

    Matrix4x4 worldToCameraMatrix() const;  // view space: x right, y up, z forward
    Matrix4x4 projectionMatrix() const;

    Vector3 WorldToScreenPoint(const Vector3& p) const;
    Vector3 ScreenToWorldPoint(const Vector3& p) const;
    Vector3 WorldToViewportPoint(const Vector3& p) const;
    Vector3 ViewportToWorldPoint(const Vector3& p) const;
    Vector3 ScreenToViewportPoint(const Vector3& p) const;
    Vector3 ViewportToScreenPoint(const Vector3& p) const;
    Ray ScreenPointToRay(const Vector3& p) const;
    Ray ViewportPointToRay(const Vector3& p) const;

    // Enabled cameras on active objects, and the one tagged "MainCamera".
    static const std::vector<Camera*>& allCameras();
    static Camera* main();

    void OnEnable() override;
    void OnDisable() override;

private:
    bool orthographic_ = false;
    float orthographic_size_ = 5.0f;
    float field_of_view_ = 60.0f;
    float near_ = 0.3f;
    float far_ = 1000.0f;
    float depth_ = 0.0f;
    int culling_mask_ = -1;
    Rect rect_{0, 0, 1, 1};
    int target_w_ = 0;
    int target_h_ = 0;
};

}  // namespace OvraEngine
