// The authoring asset the build tools read to group bundles into subsets: one entry per subset
// with its rules, the subsets it depends on, and the assets and bundles it holds. The player
// never reads it; it is declared here so the tools and the game share one authored form:
//
//   {"type": "AssetBundles.AssetBundleSubsetEditorData",
//    "fields": {"list": [{"name": "20_town", "exclude_mode": false, "rule_list": ["Assets/Town/"],
//                         "depend_list": ["10_app"], "asset_list": [], "bundle_list": []}]}}
#pragma once

#include <string>
#include <vector>

#include "engine/core/object.h"

namespace ovra::AssetBundles {

struct SubsetEditorInfo {
    std::string name;
    bool exclude_mode = false;
    std::vector<std::string> rule_list;
    std::vector<std::string> depend_list;
    std::vector<std::string> asset_list;
    std::vector<std::string> bundle_list;
};

class AssetBundleSubsetEditorData : public OvraEngine::Object {
public:
    AssetBundleSubsetEditorData();

    std::vector<SubsetEditorInfo> list;

    // The first entry of that name, or null.
    SubsetEditorInfo* Find(const std::string& name);
};

// Registers the asset type with its authored fields (idempotent).
void RegisterSubsetEditorDataType();

}  // namespace ovra::AssetBundles
