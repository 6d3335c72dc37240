// The configuration file: its keys, defaults and the strict kinds of the JSON getters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/application.h"
#include "framework/resources/sdk_info.h"
#include "tests/engine/assets/assets_test_util.h"

namespace {

using ovra::AssetBundles::GetBoolean;
using ovra::AssetBundles::GetInteger;
using ovra::AssetBundles::GetString;
using ovra::AssetBundles::SdkInfo;
using Json = nlohmann::json;

// The default is used just when the key is absent. The given defaults differ from zero and false,
// so a getter that returned a plain zero value would be noticed.
TEST(BundleSetSdkInfo, GettersAnswerTheDefaultForAMissingKey) {
    const Json j = Json::parse(R"({"other": 1})");
    EXPECT_EQ(GetString(j, "s", "dflt"), "dflt");
    EXPECT_EQ(GetInteger(j, "i", -4), -4);
    EXPECT_TRUE(GetBoolean(j, "b", true));
}

// Values outside int32 are neither refused nor clamped but reduced modulo 2^32 and read as signed.
// The last case is too large for int64, so the JSON library holds it as unsigned, and that path
// must wrap in the same way.
TEST(BundleSetSdkInfo, IntegersKeepTheirLow32Bits) {
    const std::pair<const char*, int32_t> cases[] = {
        {R"({"n": 7})", 7},
        {R"({"n": -7})", -7},
        {R"({"n": 4294967297})", 1},             // 2^32 + 1
        {R"({"n": 2147483648})", INT32_MIN},      // 2^31
        {R"({"n": -4294967295})", 1},             // -(2^32 - 1)
        {R"({"n": 18446744073709551615})", -1},   // 2^64 - 1
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(GetInteger(Json::parse(text), "n", 0), value) << text;
}

TEST(BundleSetSdkInfo, WrongKindsAreTheJsonLayersTypeError) {
    // A present key of the wrong kind never falls back to the default, and null counts as present.
    // There is no conversion either: 1.5 is not truncated, "1" is not parsed, and 1 and true do
    // not stand for each other.
    const Json j = Json::parse(R"({"s": 1, "i": 1.5, "t": "1", "b": 1, "y": true, "n": null, "o": {}})");
    EXPECT_THROW(GetString(j, "s", ""), Json::type_error);
    EXPECT_THROW(GetString(j, "n", ""), Json::type_error);
    EXPECT_THROW(GetInteger(j, "i", 0), Json::type_error);
    EXPECT_THROW(GetInteger(j, "t", 0), Json::type_error);
    EXPECT_THROW(GetInteger(j, "y", 0), Json::type_error);
    EXPECT_THROW(GetInteger(j, "o", 0), Json::type_error);
    EXPECT_THROW(GetBoolean(j, "b", false), Json::type_error);
    EXPECT_THROW(GetBoolean(j, "o", false), Json::type_error);
    // A root that is not an object raises too, instead of treating the key as missing.
    EXPECT_THROW(GetBoolean(Json::parse("[true]"), "b", false), Json::type_error);
}

TEST(BundleSetSdkInfo, ParseReadsTheSwitches) {
    const auto info = SdkInfo::Parse(R"({"use_hash_name": true, "use_hash_path": true, "ab_offset": 64,
                                          "use_mask": true, "mask_key": "k3y", "sdk": {"voice": {"id": 3}}})");
    EXPECT_TRUE(info.use_hash_name);
    EXPECT_TRUE(info.use_hash_path);
    EXPECT_EQ(info.ab_offset, 64u);
    EXPECT_TRUE(info.use_mask);
    EXPECT_EQ(info.mask_key, "k3y");
    // The sdk part is kept as a JSON tree, so nested values stay reachable by key. Without that
    // key it is null, not an empty object.
    EXPECT_EQ(info.sdk["voice"]["id"], 3);

    const auto defaults = SdkInfo::Parse("{}");
    EXPECT_FALSE(defaults.use_hash_name);
    EXPECT_FALSE(defaults.use_hash_path);
    EXPECT_EQ(defaults.ab_offset, 0u);
    EXPECT_FALSE(defaults.use_mask);
    EXPECT_EQ(defaults.mask_key, "");
    EXPECT_TRUE(defaults.sdk.is_null());

    // The hash-path switch counts only together with hash names (and is then not even read).
    EXPECT_FALSE(SdkInfo::Parse(R"({"use_hash_path": true})").use_hash_path);
    // The same wrong kind passes here and raises below, since only use_hash_name decides whether
    // the value is looked at.
    EXPECT_NO_THROW(SdkInfo::Parse(R"({"use_hash_path": "yes"})"));
    EXPECT_THROW(SdkInfo::Parse(R"({"use_hash_name": true, "use_hash_path": "yes"})"), Json::type_error);
}

TEST(BundleSetSdkInfo, MalformedTextRaises) {
    // Broken text and well-formed text of the wrong shape raise different exception types.
    // ReadIfPresent depends on that difference.
    for (const char* text : {"", "{", "{\"use_mask\": tru}", "{} trailing"})
        EXPECT_THROW(SdkInfo::Parse(text), Json::parse_error) << text;
    EXPECT_THROW(SdkInfo::Parse(R"({"use_mask": 1})"), Json::type_error);
    EXPECT_THROW(SdkInfo::Parse("[]"), Json::type_error);
}

class BundleSetSdkInfoFile : public OvraEngine::testing::AssetTest {};

TEST_F(BundleSetSdkInfoFile, ReadIfPresentReadsThePlainFileOnly) {
    OvraEngine::Application::set_streamingAssetsPath(dir_.path().string());
    EXPECT_EQ(SdkInfo::Path(), dir_.path().string() + "/sdk_info");
    // An absent file is a normal case and gives an empty optional.
    EXPECT_FALSE(SdkInfo::ReadIfPresent().has_value());
    dir_.WriteText("sdk_info", R"({"ab_offset": 12})");
    auto info = SdkInfo::ReadIfPresent();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->ab_offset, 12u);
    dir_.WriteText("sdk_info", "{broken");
    EXPECT_FALSE(SdkInfo::ReadIfPresent().has_value());  // logged; the caller keeps its defaults
    // Only malformed text is turned into an empty optional. A value of the wrong kind still
    // throws, so callers must be ready for both outcomes.
    dir_.WriteText("sdk_info", R"({"use_mask": "yes"})");
    EXPECT_THROW(SdkInfo::ReadIfPresent(), Json::type_error);
}

}  // namespace
