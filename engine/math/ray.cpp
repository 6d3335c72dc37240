/*
 * Intersects a ray with a plane by solving for distance, dividing only after the near-parallel
 * case has returned false.
 */
#include "engine/math/ray.h"

namespace OvraEngine {

bool Plane::Raycast(const Ray& ray, float& enter) const {
    const float along = Vector3::Dot(ray.direction, normal);
    const float toPlane = -Vector3::Dot(ray.origin, normal) - distance;
    if (Mathf::Approximately(along, 0.0f)) {
        enter = 0.0f;
        return false;
    }
    enter = toPlane / along;
    return enter > 0.0f;
}

}  // namespace OvraEngine
