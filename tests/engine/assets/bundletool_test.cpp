// The bundletool's build description: bundles, manifest, keys and offsets.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/assets/manifest.h"
#include "engine/assets/text_asset.h"
#include "engine/core/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "tests/engine/assets/assets_test_util.h"
#include "tools/bundletool/build_description.h"

namespace OvraEngine::testing {
namespace {

using ovra::tools::BuildBundles;
using ovra::tools::BuildOptions;
using Json = nlohmann::json;

// Writes the three source files that Description() names by relative path. The tests pass
// dir_.path() as the base folder, so both the sources and the "out" folder resolve inside the
// scratch directory.
class BundleToolTest : public AssetTest {
protected:
    BundleToolTest() {
        // The uneven size and the single red pixel give the first test values to recognise after
        // the texture has been encoded, bundled and loaded again.
        Texture2D t(4, 2);
        t.SetPixel(0, 0, Color(1, 0, 0, 1));
        auto png = t.EncodeToPNG();
        dir_.Write("src/icons.png", png);
        dir_.WriteText("src/readme.txt", "read me");
        dir_.WriteText("src/town.json", R"({"roots":[{"name":"Well"}]})");
    }
    // Parses a new object on each call, so a test can add or erase keys without affecting another.
    // The texture's meta numbers come back as enum values: filterMode 0 as Point and wrapMode 1 as
    // Clamp.
    Json Description() const {
        return Json::parse(R"({
          "output": "out",
          "platform": "Android",
          "bundles": {
            "ui.abd": {
              "compression": "lz4",
              "dependencies": ["common.abd"],
              "assets": [
                {"name": "icons", "file": "src/icons.png", "meta": {"filterMode": 0, "wrapMode": 1},
                 "sub_assets": [{"name": "red", "type": "OvraEngine.Sprite", "data": {"rect": [0, 0, 1, 1]}}]},
                {"name": "readme", "file": "src/readme.txt"}
              ]
            },
            "common.abd": {"assets": [{"name": "hello", "text": "hi"}]},
            "_map.town.abd": {"assets": [{"name": "Town", "file": "src/town.json", "scene": true}]}
          }
        })");
    }
};

TEST_F(BundleToolTest, BuildsBundlesAndTheManifestBundle) {
    auto result = BuildBundles(Description(), dir_.path(), {});
    // The message is evaluated only on failure, and the empty check keeps errors[0] from being
    // read when no error was recorded.
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    // Three described bundles plus the manifest bundle, which takes its file name from "platform".
    EXPECT_EQ(result.written.size(), 4u);
    const auto out = dir_.path() / "out";
    AssetBundle* ui = AssetBundle::LoadFromFile((out / "ui.abd").string());
    ASSERT_NE(ui, nullptr);
    auto tex = ui->LoadAsset<Texture2D>("icons");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 4);
    EXPECT_EQ(tex->filterMode(), FilterMode::Point);
    EXPECT_EQ(tex->wrapMode(), TextureWrapMode::Clamp);
    EXPECT_EQ(tex->GetPixel(0, 0), Color(1, 0, 0, 1));
    // The texture shares the name but is not a Sprite, so asking for that type leaves just the
    // "red" sub-asset.
    EXPECT_EQ(ui->LoadAssetWithSubAssets("icons", TypeRegistry::Of<Sprite>()).size(), 1u);
    EXPECT_EQ(ui->LoadAsset<TextAsset>("readme")->text(), "read me");

    AssetBundle* platform = AssetBundle::LoadFromFile((out / "Android").string());
    ASSERT_NE(platform, nullptr);
    auto manifest = platform->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->GetAllDependencies("ui.abd"), (std::vector<std::string>{"common.abd"}));
    // The comparison depends on order. Names come back sorted rather than as written in the
    // description: '_' sorts before 'c', and 'c' before 'u'. The "Android" bundle itself is not
    // listed.
    EXPECT_EQ(manifest->GetAllAssetBundles(), (std::vector<std::string>{"_map.town.abd", "common.abd", "ui.abd"}));
    EXPECT_FALSE(manifest->GetAssetBundleHash("ui.abd").empty());

    // The scene is found by its asset name, "Town", once its bundle is loaded; neither the bundle
    // name nor town.json is passed to LoadScene. The one root is "Well".
    ASSERT_NE(AssetBundle::LoadFromFile((out / "_map.town.abd").string()), nullptr);
    Scene* town = SceneManager::LoadScene("Town");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->rootCount(), 1);
}

TEST_F(BundleToolTest, EncryptedBuildsAtAnOffset) {
    BuildOptions options;
    options.key = "Ovra5-configured";
    options.has_offset = true;
    options.offset = 64;
    auto result = BuildBundles(Description(), dir_.path(), options);
    ASSERT_TRUE(result.ok);
    const auto path = (dir_.path() / "out" / "common.abd").string();
    AssetBundle::SetAssetBundleDecryptKey("Ovra5-configured");
    // The right key is already set, so this failure comes from reading at the start of the file
    // instead of at byte 64. The next load differs only in passing the offset.
    EXPECT_EQ(AssetBundle::LoadFromFile(path), nullptr);
    AssetBundle* b = AssetBundle::LoadFromFile(path, 0, 64);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->LoadAsset<TextAsset>("hello")->text(), "hi");
}

TEST_F(BundleToolTest, KeysComeFromTheEnvironmentNeverFromTheDescription) {
    Json d = Description();
    d["key"] = "plain";
    // Refused before anything is written, so an inline key leaves no partial output behind.
    auto inline_key = BuildBundles(d, dir_.path(), {});
    EXPECT_FALSE(inline_key.ok);
    EXPECT_TRUE(inline_key.written.empty());

    // The inline key has to go first; otherwise the next build would fail for the earlier reason
    // and prove nothing about the unset variable.
    d.erase("key");
    d["key_env"] = "OVRA_TEST_BUNDLE_KEY_UNSET";
    ::unsetenv("OVRA_TEST_BUNDLE_KEY_UNSET");
    EXPECT_FALSE(BuildBundles(d, dir_.path(), {}).ok);

    ::setenv("OVRA_TEST_BUNDLE_KEY", "from-env", 1);
    d["key_env"] = "OVRA_TEST_BUNDLE_KEY";
    ASSERT_TRUE(BuildBundles(d, dir_.path(), {}).ok);
    ::unsetenv("OVRA_TEST_BUNDLE_KEY");
    // The variable is already unset here. Only the build reads it, so the loader has to be given
    // the same key directly.
    AssetBundle::SetAssetBundleDecryptKey("from-env");
    EXPECT_NE(AssetBundle::LoadFromFile((dir_.path() / "out" / "common.abd").string()), nullptr);
}

TEST_F(BundleToolTest, BadDescriptionsAreReported) {
    // Each row pairs one faulty description with a fragment of the message it must produce. The
    // JSON itself is well formed, so Json::parse succeeds and the rejection comes from
    // BuildBundles. In the last row the outer sub_assets list is legal, as in Description(); the
    // one inside "y" is refused even though it is empty.
    struct Case {
        const char* label;
        const char* json;
        const char* expect;
    } cases[] = {
        {"no bundles", R"({})", "\"bundles\""},
        {"path in name", R"({"bundles":{"../evil.abd":{}}})", "not a plain file name"},
        {"slash in name", R"({"bundles":{"a/b.abd":{}}})", "not a plain file name"},
        {"missing file", R"({"bundles":{"a.abd":{"assets":[{"name":"x","file":"nope.png"}]}}})", "cannot read"},
        {"no type", R"({"bundles":{"a.abd":{"assets":[{"name":"x","data":{}}]}}})", "no \"type\""},
        {"two sources", R"({"bundles":{"a.abd":{"assets":[{"name":"x","text":"a","data":{}}]}}})", "exactly one"},
        {"unknown dependency", R"({"bundles":{"a.abd":{"dependencies":["b.abd"]}}})", "not a bundle"},
        {"nested sub-assets",
         R"({"bundles":{"a.abd":{"assets":[{"name":"x","text":"a","sub_assets":[{"name":"y","text":"b","sub_assets":[]}]}]}}})",
         "sub_assets"},
    };
    for (const auto& c : cases) {
        auto r = BuildBundles(Json::parse(c.json), dir_.path(), {});
        EXPECT_FALSE(r.ok) << c.label;
        // Guards the errors[0] reads below. A failure here leaves the test and skips the remaining
        // rows, while the EXPECT checks let the loop carry on.
        ASSERT_FALSE(r.errors.empty()) << c.label;
        // Only the first error is compared, and by substring, so the wording around the fragment
        // may change freely. A new row should contain a single mistake, or another error might be
        // reported first.
        EXPECT_NE(r.errors[0].find(c.expect), std::string::npos) << c.label << ": " << r.errors[0];
    }
}

}  // namespace
}  // namespace OvraEngine::testing
