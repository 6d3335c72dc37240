// The movement rules of the game's units: where a standing capsule may go, whether it is about to
// fall, and where the ground is. They probe the world only through MovementQuery, so they run the
// same against the engine's collision world and against scripted hits in tests.
//
//   ovra::PhysicsMovementQuery world;
//   ovra::MoveResult r = ovra::MoveNewPos(world, from, to, 0.5f, 2.0f, mask);
//   if (r.blocked) ...   // r.position is where the unit slid to
#pragma once

#include "engine/math/vector.h"

namespace ovra {

using OvraEngine::Vector3;

namespace movement {
inline constexpr float kStepLift = 0.3f;          // body lifted off the floor while sweeping
inline constexpr float kProbeHeightFactor = 10.0f;  // step probe starts this many heights up
inline constexpr float kProbeLengthFactor = 20.0f;  // and reaches this many heights down
inline constexpr float kTallObstacleSlope = 0.6f;   // an obstacle taller than the radius
inline constexpr float kLowObstacleSlope = 0.708f;  // an obstacle the unit steps over
inline constexpr double kWalkableLimit = 0.7071;    // cos 45°, compared in double precision
inline constexpr float kSkin = 0.01f;
inline constexpr float kHalf = 0.5f;
}  // namespace movement

struct MoveHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0.0f;
};

// The probes the rules need; directions are unit vectors.
class MovementQuery {
public:
    virtual ~MovementQuery() = default;
    virtual bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, int mask,
                         MoveHit& hit) = 0;
    // The capsule is given by the centres of its end spheres.
    virtual bool CapsuleCast(const Vector3& point1, const Vector3& point2, float radius, const Vector3& direction,
                             float maxDistance, int mask, MoveHit& hit) = 0;
    virtual bool Linecast(const Vector3& from, const Vector3& to, int mask) = 0;
};

// The engine's collision world (OvraEngine::Physics), trigger colliders as the engine's setting says.
class PhysicsMovementQuery final : public MovementQuery {
public:
    bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, int mask, MoveHit& hit) override;
    bool CapsuleCast(const Vector3& point1, const Vector3& point2, float radius, const Vector3& direction,
                     float maxDistance, int mask, MoveHit& hit) override;
    bool Linecast(const Vector3& from, const Vector3& to, int mask) override;
};

// The horizontal unit vector the normal leans towards: downhill on a slope, away from a wall.
// A normal with no horizontal part (flat floor, ceiling) has no side: zero.
Vector3 SideDirection(const Vector3& normal);

struct TraceResult {
    bool hit = false;
    float y = 0.0f;
};
// A ray from pos lifted by `up`, straight down up to `distance`.
TraceResult TraceDown(MovementQuery& q, const Vector3& pos, float up, float distance, int mask);

bool CheckBlock(MovementQuery& q, const Vector3& from, const Vector3& to, int mask);

struct GroundResult {
    bool ground = false;
    Vector3 position;
    float ground_y = 0.0f;
};
// Clips the move at a wall in the ground plane (x and z) and finds the ground under the result.
GroundResult FallDownOffset(MovementQuery& q, const Vector3& from, Vector3 to, float radius, float height, int mask);

// What CheckFallDown answers; `count` is how many values reach the script:
//   2: (falling, y)
//   3: (true, y, offset) with the move's offset
//   4: (true, y, side, not_downhill) with the slope's side direction and whether the move does
//      not go down the slope
struct FallResult {
    int count = 2;
    bool falling = false;
    float y = 0.0f;
    Vector3 vector;
    bool not_downhill = false;
};
FallResult CheckFallDown(MovementQuery& q, const Vector3& from, const Vector3& to, float radius, float height, int mask);

struct MoveResult {
    bool blocked = false;
    Vector3 position;
};
// Moves a standing capsule towards `to`, stepping over low obstacles and sliding along walls.
MoveResult MoveNewPos(MovementQuery& q, Vector3 from, const Vector3& to, float radius, float height, int mask);

}  // namespace ovra
