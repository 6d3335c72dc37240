/*
 * Pins the exact text of the math types, through ToString and through stream insertion, so a
 * change of precision, separator or label fails here.
 */
#include <sstream>

#include "tests/engine/math/math_test_util.h"

namespace mathtest {
namespace {

TEST(MathFormat, TextForms) {
    EXPECT_EQ(ToString(Vector2(1, -2.5f)), "(1.00, -2.50)");
    // 2.345f is stored slightly above 2.345, so two decimals round it up to 2.35.
    EXPECT_EQ(ToString(Vector3(1, 2.345f, -3)), "(1.00, 2.35, -3.00)");
    EXPECT_EQ(ToString(Vector4(0, 0, 0, 1)), "(0.00, 0.00, 0.00, 1.00)");
    EXPECT_EQ(ToString(Vector3Int(1, -2, 3)), "(1, -2, 3)");
    EXPECT_EQ(ToString(Quaternion::identity), "(0.00000, 0.00000, 0.00000, 1.00000)");
    EXPECT_EQ(ToString(Color::red), "RGBA(1.000, 0.000, 0.000, 1.000)");
    EXPECT_EQ(ToString(Color32(255, 0, 10, 1)), "RGBA(255, 0, 10, 1)");
    EXPECT_EQ(ToString(Rect(1, 2, 3, 4)), "(x:1.00, y:2.00, width:3.00, height:4.00)");
    EXPECT_EQ(ToString(Bounds(Vector3::zero, Vector3(2, 2, 2))), "Center: (0.00, 0.00, 0.00), Extents: (1.00, 1.00, 1.00)");
    // Only the first row is compared: four cells of 7 characters, three tabs and the newline make
    // 32.
    EXPECT_EQ(ToString(Matrix4x4::identity).substr(0, 32), "1.00000\t0.00000\t0.00000\t0.00000\n");
    // Values too long for a small buffer still print whole.
    EXPECT_EQ(ToString(Vector4(3e38f, 3e38f, 3e38f, 3e38f)).size(), 4 * 42 + 2 + 3 * 2);
    std::ostringstream os;
    os << Vector2Int(4, 5) << " " << Plane(Vector3::up, 2.0f);
    EXPECT_EQ(os.str(), "(4, 5) (normal:(0.00, 1.00, 0.00), distance:2.00)");
}

}  // namespace
}  // namespace mathtest
