/*
 * Parses a small JSON data asset, turns it into an object through the registered type, checks the
 * fields and the lookup, then writes the object out again. Each step feeds the next, so ASSERT
 * stops the test where a missing result would be dereferenced.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/serialize/document.h"
#include "framework/resources/asset_bundle_subset_editor_data.h"

using ovra::AssetBundles::AssetBundleSubsetEditorData;

// The build tools' authored form reads back field by field, and the lookup finds the first entry
// of a repeated name.
TEST(SubsetEditorData, AuthoredFormReadsAndWritesBack) {
    // Registration comes first because the document names its type by a string, which the reader
    // has to resolve.
    ovra::AssetBundles::RegisterSubsetEditorDataType();
    auto doc = OvraEngine::ParseDocument(R"({"type": "AssetBundles.AssetBundleSubsetEditorData", "fields": {"list": [
        {"name": "20_town", "exclude_mode": true, "rule_list": ["Assets/Town/"], "depend_list": ["10_app"],
         "asset_list": ["Assets/Town/Gate.prefab"], "bundle_list": ["town.abd"]},
        {"name": "20_town", "rule_list": ["second"]}]}})",
                                         "data asset 'subsets.json'");
    ASSERT_TRUE(doc);
    std::unique_ptr<OvraEngine::Object> obj = OvraEngine::ReadDataAsset(*doc, "data asset 'subsets.json'");
    auto* data = dynamic_cast<AssetBundleSubsetEditorData*>(obj.get());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->list.size(), 2u);
    auto* town = data->Find("20_town");
    ASSERT_NE(town, nullptr);
    // Comparing addresses shows that Find returns the element inside the list, and the first of
    // the two "20_town" entries.
    EXPECT_EQ(town, &data->list[0]);
    EXPECT_TRUE(town->exclude_mode);
    EXPECT_EQ(town->depend_list, std::vector<std::string>{"10_app"});
    EXPECT_EQ(town->bundle_list, std::vector<std::string>{"town.abd"});
    EXPECT_EQ(data->Find("99_all"), nullptr);

    auto written = OvraEngine::WriteDataAsset(*data);
    EXPECT_EQ(written["fields"]["list"][0]["asset_list"][0], "Assets/Town/Gate.prefab");
    // The second entry shares its name with the first, so this shows that writing keeps both, in
    // order.
    EXPECT_EQ(written["fields"]["list"][1]["rule_list"][0], "second");
}
