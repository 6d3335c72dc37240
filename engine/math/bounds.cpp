/*
 * Narrows the ray's interval [tNear, tFar] by the box's slab on each axis; the ray hits if the
 * interval stays non-empty and does not end behind the origin.
 */
#include "engine/math/bounds.h"

#include <utility>

namespace OvraEngine {

bool Bounds::IntersectRay(const Ray& ray, float& distance) const {
    const Vector3 mn = min(), mx = max();
    float tNear = Mathf::NegativeInfinity;
    float tFar = Mathf::Infinity;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = ray.origin[axis];
        const float d = ray.direction[axis];
        if (std::fabs(d) < 1e-12f) {
            // Parallel to this slab: inside it or never.
            if (o < mn[axis] || o > mx[axis]) {
                distance = 0.0f;
                return false;
            }
            continue;
        }
        float t1 = (mn[axis] - o) / d;
        float t2 = (mx[axis] - o) / d;
        // A negative direction meets the max face first: o = 3, d = -1 and a slab from -1 to 1
        // give 4 and 2, swapped to 2 and 4.
        if (t1 > t2) std::swap(t1, t2);
        tNear = Mathf::Max(tNear, t1);
        tFar = Mathf::Min(tFar, t2);
        if (tNear > tFar) {
            distance = 0.0f;
            return false;
        }
    }
    if (tFar < 0.0f) {  // the whole box lies behind the origin
        distance = 0.0f;
        return false;
    }
    distance = Mathf::Max(tNear, 0.0f);
    return true;
}

}  // namespace OvraEngine
