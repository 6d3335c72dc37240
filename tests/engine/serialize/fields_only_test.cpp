// Declares fields with nothing but fields.h in sight, as a subsystem's registration file does:
// math fields must still get their own codecs, not be taken for undeclared records.
#include "engine/serialize/fields.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/script_behaviour.h"
#include "engine/math/color.h"
#include "engine/math/vector.h"

namespace {

using namespace OvraEngine;

class Marker : public ScriptBehaviour {
public:
    Vector3 offset_;
    Color tint_;
};

TEST(FieldsHeaderAlone, MathFieldsUseTheirCodecs) {
    Debug::SetConsoleOutput(false);
    DeclareComponent<Marker, ScriptBehaviour>("Test.FieldsOnlyMarker")
        .Field("offset_", &Marker::offset_)
        .Field("tint_", &Marker::tint_);
    const FieldSet* set = FindTypeFields(TypeRegistry::Of<Marker>());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Find("offset_")->kind, "an array of 3 numbers");
    EXPECT_EQ(set->Find("tint_")->kind, "a colour");

    Marker m;
    LogCapture log;
    ReadContext ctx("prefab 'marker'");
    EXPECT_TRUE(set->Find("offset_")->read(set->cast(&m), Json::parse("[1, 2, 3]"), ctx));
    EXPECT_TRUE(set->Find("tint_")->read(set->cast(&m), Json::parse("\"#FF0000\""), ctx));
    EXPECT_EQ(m.offset_, Vector3(1, 2, 3));
    EXPECT_EQ(m.tint_, Color(1, 0, 0, 1));
    EXPECT_EQ(log.Count(LogType::Error), 0u);
}

}  // namespace
