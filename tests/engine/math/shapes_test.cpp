/*
 * Checks rectangles, boxes, planes and rays, mainly at their borders, where the types follow
 * different rules. A rectangle includes its minimum edges but not its maximum ones, whereas a box
 * includes its whole surface and touching boxes intersect. Rays store a unit direction, so the
 * distances from the box and plane tests are in world units.
 */
#include "tests/engine/math/math_test_util.h"

namespace mathtest {
namespace {

TEST(Rect, EdgesCenterAndSetters) {
    Rect r(1, 2, 4, 6);
    EXPECT_EQ(r.xMax(), 5.0f);
    EXPECT_EQ(r.yMax(), 8.0f);
    EXPECT_TRUE(r.center().Equals(Vector2(3, 5)));
    r.SetXMin(0);  // keeps xMax
    // The left edge went from 1 to 0 while the right one stayed at 5, so the width grew from 4 to
    // 5.
    EXPECT_EQ(r.width, 5.0f);
    EXPECT_EQ(r.xMax(), 5.0f);
    r.SetCenter(Vector2(0, 0));
    // Moving the centre keeps the size of 5 by 6, so the corner lies half of that below the
    // origin.
    EXPECT_TRUE(r.min().Equals(Vector2(-2.5f, -3)));
    EXPECT_TRUE(Rect::MinMaxRect(1, 1, 3, 4) == Rect(1, 1, 2, 3));
    // Normalised coordinates are clamped: 2.0 counts as 1 and gives y = 20, the far edge.
    EXPECT_TRUE(Near(Rect::NormalizedToPoint(Rect(0, 0, 10, 20), Vector2(0.5f, 2.0f)), Vector2(5, 20)));
    EXPECT_TRUE(Near(Rect::PointToNormalized(Rect(0, 0, 10, 20), Vector2(2.5f, 5)), Vector2(0.25f, 0.25f)));
}

TEST(Rect, ContainsMinInclusiveMaxExclusive) {
    const Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.Contains(Vector2(0, 0)));
    EXPECT_TRUE(r.Contains(Vector2(9.999f, 5)));
    EXPECT_FALSE(r.Contains(Vector2(10, 5)));
    EXPECT_FALSE(r.Contains(Vector2(5, 10)));
    const Rect inverted(10, 10, -10, -10);
    // With a negative size the minimum is 10 and the maximum 0, and no point is both at least 10
    // and below 0. Passing true accepts such a rectangle.
    EXPECT_FALSE(inverted.Contains(Vector3(5, 5, 0)));
    EXPECT_TRUE(inverted.Contains(Vector3(5, 5, 0), true));
    // The corner given as the position stays included when the size is negative.
    EXPECT_TRUE(inverted.Contains(Vector3(10, 10, 0), true));
}

TEST(Rect, OverlapsIsStrict) {
    const Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.Overlaps(Rect(9, 9, 5, 5)));
    EXPECT_FALSE(r.Overlaps(Rect(10, 0, 5, 5)));  // shares an edge only
    EXPECT_TRUE(r.Overlaps(Rect(2, 2, 1, 1)));
    // This one spans 8 to 12 on both axes and shares the area from 8 to 10, but it counts only
    // when inverted sizes are allowed.
    EXPECT_FALSE(r.Overlaps(Rect(12, 12, -4, -4)));
    EXPECT_TRUE(r.Overlaps(Rect(12, 12, -4, -4), true));
}

struct IntersectCase {
    Bounds other;
    bool intersects;
};

class BoundsIntersects : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(BoundsIntersects, IsInclusive) {
    const Bounds unit(Vector3::zero, Vector3(2, 2, 2));  // -1..1
    const IntersectCase c = GetParam();
    EXPECT_EQ(unit.Intersects(c.other), c.intersects);
    // Intersection must not depend on which box asks.
    EXPECT_EQ(c.other.Intersects(unit), c.intersects);
}

// One axis with a gap is enough to separate boxes: the flat box at y 4..6 overlaps in x and z and
// still misses. The last case has no size at all and lies on the face z = 1, which counts as
// touching.
INSTANTIATE_TEST_SUITE_P(Table, BoundsIntersects,
                         ::testing::Values(IntersectCase{Bounds(Vector3(2, 0, 0), Vector3(2, 2, 2)), true},  // faces touch
                                           IntersectCase{Bounds(Vector3(2, 2, 2), Vector3(2, 2, 2)), true},  // corners touch
                                           IntersectCase{Bounds(Vector3(2.001f, 0, 0), Vector3(2, 2, 2)), false},
                                           IntersectCase{Bounds(Vector3(0, 0, 0), Vector3(0.1f, 0.1f, 0.1f)), true},
                                           IntersectCase{Bounds(Vector3(0, 5, 0), Vector3(20, 2, 20)), false},
                                           IntersectCase{Bounds(Vector3(0, 0, 1), Vector3::zero), true}));

TEST(Bounds, ContainsSurfacePointsAndMeasuresDistance) {
    const Bounds b(Vector3(1, 1, 1), Vector3(2, 4, 6));  // 0..2, -1..3, -2..4
    EXPECT_TRUE(b.min().Equals(Vector3(0, -1, -2)));
    EXPECT_TRUE(b.max().Equals(Vector3(2, 3, 4)));
    EXPECT_TRUE(b.Contains(Vector3(2, 3, 4)));
    EXPECT_TRUE(b.Contains(Vector3(0, 0, 0)));
    EXPECT_FALSE(b.Contains(Vector3(2.01f, 0, 0)));
    EXPECT_EQ(b.SqrDistance(Vector3(1, 1, 1)), 0.0f);
    // The point is 3 beyond the box in x, 4 in y and level with its face in z, so the square is 9
    // + 16 = 25.
    EXPECT_NEAR(b.SqrDistance(Vector3(5, 7, 4)), 25.0f, 1e-5f);
    // Each axis is clamped on its own: 5 to 2, -7 to -1, and 0 is already inside.
    EXPECT_TRUE(Near(b.ClosestPoint(Vector3(5, -7, 0)), Vector3(2, -1, 0)));
    EXPECT_TRUE(Near(b.ClosestPoint(Vector3(1, 2, 3)), Vector3(1, 2, 3)));
}

TEST(Bounds, EncapsulateAndExpand) {
    // A box of zero size still holds its centre, so the origin remains part of the result after
    // growing.
    Bounds b(Vector3::zero, Vector3::zero);
    b.Encapsulate(Vector3(2, -1, 3));
    EXPECT_TRUE(b.min().Equals(Vector3(0, -1, 0)));
    EXPECT_TRUE(b.max().Equals(Vector3(2, 0, 3)));
    b.Encapsulate(Bounds(Vector3(-5, 0, 0), Vector3(2, 2, 2)));
    EXPECT_TRUE(b.min().Equals(Vector3(-6, -1, -1)));
    EXPECT_TRUE(b.max().Equals(Vector3(2, 1, 3)));
    // The amount is added to the whole size, so each side moves out by half of it: x from -6 to
    // -7.
    b.Expand(2.0f);
    EXPECT_TRUE(b.min().Equals(Vector3(-7, -2, -2)));
    // A negative amount shrinks the box: the z size goes from 6 to 2.
    b.Expand(Vector3(0, 0, -4));
    EXPECT_TRUE(b.size().Equals(Vector3(10, 4, 2)));
    b.SetMinMax(Vector3(1, 1, 1), Vector3(3, 3, 3));
    // The box is stored as centre and half size, so setting the corners has to convert them.
    EXPECT_TRUE(b.center.Equals(Vector3(2, 2, 2)));
    EXPECT_TRUE(b.extents.Equals(Vector3(1, 1, 1)));
}

struct RayCase {
    Ray ray;
    bool hits;
    float distance;
};

class BoundsIntersectRay : public ::testing::TestWithParam<RayCase> {};

TEST_P(BoundsIntersectRay, SlabTest) {
    const Bounds unit(Vector3::zero, Vector3(2, 2, 2));
    const RayCase c = GetParam();
    // Starting at -1 shows that the call really writes 0 for a ray that begins inside.
    float distance = -1.0f;
    EXPECT_EQ(unit.IntersectRay(c.ray, distance), c.hits);
    EXPECT_EQ(unit.IntersectRay(c.ray), c.hits);
    // The distance has a defined expectation only for a hit.
    if (c.hits) {
        EXPECT_NEAR(distance, c.distance, 1e-4f);
    }
}

// Most directions have zero components, which the test must handle without relying on a division
// by them. Along such an axis only the origin decides: y = 2 misses, y = 1 lies on the face and
// hits. The diagonal rays travel 4 units on each axis they use, so their lengths are 4 * sqrt(2)
// and 4 * sqrt(3).
INSTANTIATE_TEST_SUITE_P(
    Table, BoundsIntersectRay,
    ::testing::Values(RayCase{Ray(Vector3(-5, 0, 0), Vector3::right), true, 4.0f},
                      RayCase{Ray(Vector3(-5, 0, 0), Vector3::left), false, 0.0f},
                      RayCase{Ray(Vector3(0, 0, 0), Vector3::up), true, 0.0f},  // starts inside
                      RayCase{Ray(Vector3(-5, 2, 0), Vector3::right), false, 0.0f},  // parallel, outside
                      RayCase{Ray(Vector3(-5, 1, 0), Vector3::right), true, 4.0f},   // grazes the face
                      RayCase{Ray(Vector3(-5, -5, 0), Vector3(1, 1, 0)), true, 5.656854f},
                      RayCase{Ray(Vector3(-5, -5, -5), Vector3(1, 1, 1)), true, 6.928203f}));

TEST(Plane, DistancesSidesAndRaycast) {
    Plane p(Vector3::up, Vector3(0, 2, 0));
    // Points on the plane satisfy dot(normal, point) + distance = 0, so a plane through y = 2
    // facing up stores -2.
    EXPECT_EQ(p.distance, -2.0f);
    EXPECT_NEAR(p.GetDistanceToPoint(Vector3(5, 5, 5)), 3.0f, 1e-6f);
    EXPECT_TRUE(p.GetSide(Vector3(0, 3, 0)));
    EXPECT_FALSE(p.GetSide(Vector3(0, 1, 0)));
    EXPECT_TRUE(p.SameSide(Vector3(0, 3, 0), Vector3(9, 9, 9)));
    // The point is 6 below the plane and moves up along the normal to y = 2.
    EXPECT_TRUE(Near(p.ClosestPointOnPlane(Vector3(1, -4, 1)), Vector3(1, 2, 1)));
    float enter = 0.0f;
    EXPECT_TRUE(p.Raycast(Ray(Vector3(0, 10, 0), Vector3::down), enter));
    EXPECT_NEAR(enter, 8.0f, 1e-5f);
    EXPECT_FALSE(p.Raycast(Ray(Vector3(0, 10, 0), Vector3::up), enter));
    // A plane behind the ray is no hit, yet the signed distance is still written: 8 units
    // backwards.
    EXPECT_NEAR(enter, -8.0f, 1e-5f);
    EXPECT_FALSE(p.Raycast(Ray(Vector3(0, 10, 0), Vector3::right), enter));
    // A parallel ray also returns false but writes 0, which is how a caller can tell the two
    // misses apart.
    EXPECT_EQ(enter, 0.0f);
}

TEST(Plane, TranslateMovesThePlaneWithItsPoints) {
    Plane p(Vector3::up, Vector3(0, 2, 0));
    p.Translate(Vector3(0, 3, 0));
    // The plane moves the same way as the offset, from y = 2 to y = 5, so its stored distance must
    // go down to -5.
    EXPECT_NEAR(p.GetDistanceToPoint(Vector3(0, 5, 0)), 0.0f, 1e-6f);
    // The order of the points sets the facing: (0, 0, 1) cross (1, 0, 0) is up, and swapping the
    // last two would turn it down.
    const Plane through(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    EXPECT_TRUE(Near(through.normal, Vector3::up));
    EXPECT_TRUE(Near(through.flipped().normal, Vector3::down));
}

TEST(Ray, NormalisesDirection) {
    Ray r(Vector3(1, 1, 1), Vector3(0, 0, 5));
    EXPECT_TRUE(Near(r.direction, Vector3::forward));
    // The parameter is a length: 2 units along Z lead to z = 3, where the raw direction of length
    // 5 would lead to 11.
    EXPECT_TRUE(Near(r.GetPoint(2.0f), Vector3(1, 1, 3)));
    // A zero direction stays zero and does not turn into NaN.
    EXPECT_TRUE(Ray(Vector3::zero, Vector3::zero).direction.Equals(Vector3::zero));
}

}  // namespace
}  // namespace mathtest
