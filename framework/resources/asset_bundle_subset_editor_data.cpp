/*
 * Ties the authored field names to the members that hold them and finds subset entries by name;
 * constructing the asset object is enough to have its type declared.
 */
#include "framework/resources/asset_bundle_subset_editor_data.h"

#include "engine/serialize/fields.h"

namespace ovra::AssetBundles {

void RegisterSubsetEditorDataType() {
    // The static's initializer runs once even when several threads arrive together, so later
    // constructions skip the declarations.
    static const bool once = [] {
        OvraEngine::DeclareRecord<SubsetEditorInfo>()
            .Field("name", &SubsetEditorInfo::name)
            .Field("exclude_mode", &SubsetEditorInfo::exclude_mode)
            .Field("rule_list", &SubsetEditorInfo::rule_list)
            .Field("depend_list", &SubsetEditorInfo::depend_list)
            .Field("asset_list", &SubsetEditorInfo::asset_list)
            .Field("bundle_list", &SubsetEditorInfo::bundle_list);
        OvraEngine::DeclareDataType<AssetBundleSubsetEditorData, OvraEngine::Object>(
            "AssetBundles.AssetBundleSubsetEditorData")
            .Field("list", &AssetBundleSubsetEditorData::list);
        return true;
    }();
    (void)once;
}

AssetBundleSubsetEditorData::AssetBundleSubsetEditorData() { RegisterSubsetEditorDataType(); }

// The result points into list, so adding or removing entries can leave it dangling.
SubsetEditorInfo* AssetBundleSubsetEditorData::Find(const std::string& name) {
    for (SubsetEditorInfo& info : list)
        if (info.name == name) return &info;
    return nullptr;
}

}  // namespace ovra::AssetBundles
