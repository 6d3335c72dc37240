/*
 * Each helper returns a gtest AssertionResult, so a test wraps it in EXPECT_TRUE or EXPECT_FALSE
 * and still gets the values in the message. Vectors and colours are compared by the length of
 * their difference, rotations by the angle between them and matrices element by element.
 */
#pragma once
// Tolerant comparisons for the math tests, printing both sides on failure.

#include <gtest/gtest.h>

#include "engine/math/math.h"

namespace mathtest {

using namespace OvraEngine;

inline ::testing::AssertionResult Near(const Vector3& actual, const Vector3& expected, float tol = 1e-4f) {
    // The limit is inclusive, and a NaN length fails because its comparison is false.
    if ((actual - expected).magnitude() <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not within " << tol << " of " << expected;
}

inline ::testing::AssertionResult Near(const Vector2& actual, const Vector2& expected, float tol = 1e-4f) {
    if ((actual - expected).magnitude() <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not within " << tol << " of " << expected;
}

inline ::testing::AssertionResult Near(const Color& actual, const Color& expected, float tol = 1e-4f) {
    // Going through Vector4 makes alpha count as much as the colour channels.
    float d = (static_cast<Vector4>(actual) - static_cast<Vector4>(expected)).magnitude();
    if (d <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not within " << tol << " of " << expected;
}

// Same rotation (q and -q alike), within tolDegrees.
inline ::testing::AssertionResult SameRotation(const Quaternion& actual, const Quaternion& expected,
                                               float tolDegrees = 0.01f) {
    float dot = std::fabs(Quaternion::Dot(Quaternion::Normalize(actual), Quaternion::Normalize(expected)));
    // The turn between two rotations is twice the arc cosine of their dot product: 0.7071 gives 2
    // * 45 = 90 degrees. Rounding can push the dot just above 1, where acos would return NaN,
    // hence the fmin.
    float angle = 2.0f * std::acos(std::fmin(dot, 1.0f)) * Mathf::Rad2Deg;
    if (angle <= tolDegrees) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is " << angle << " degrees from " << expected;
}

inline ::testing::AssertionResult NearMatrix(const Matrix4x4& actual, const Matrix4x4& expected, float tol = 1e-4f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The tolerance holds for each element alone, and the first one beyond it ends the
            // search.
            if (std::fabs(actual(r, c) - expected(r, c)) > tol) {
                return ::testing::AssertionFailure() << "element (" << r << ", " << c << ") is " << actual(r, c)
                                                     << ", expected " << expected(r, c);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace mathtest
