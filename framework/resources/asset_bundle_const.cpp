/*
 * Holds the bundle settings that can be changed at run time and builds the folder paths bundles
 * are looked up in. The default tables come from functions, so static initialisation and
 * ResetSettable start from the same values. Paths are put together at each call from the
 * application's current folders and platform name, and end with a slash.
 */
#include "engine/core/application.h"
#include "framework/resources/asset_bundle_set.h"

namespace ovra::AssetBundles {

namespace {
std::vector<std::pair<std::string, std::string>> DefaultDependLangDict() {
    // A value may itself be a key, so entries can chain: "veskcht" leads to "vesk", which leads to
    // "chs".
    return {{"pum", "cht"},      {"tadu", "chs"},     {"zorb", "chs"},    {"vesk", "chs"}, {"veskcht", "vesk"},
            {"veskrus", "vesk"}, {"veskthai", "vesk"}, {"vesksh", "vesk"}, {"brix", "chs"}};
}
std::vector<std::string> DefaultBlackList() { return {"unit.unit4_ride.", "video.creatrole."}; }
}  // namespace

std::string AssetBundleConst::lang_abname = "language.";
std::vector<std::pair<std::string, std::string>> AssetBundleConst::depend_lang_dict = DefaultDependLangDict();
std::vector<std::string> AssetBundleConst::builtin_white_list;
std::vector<std::string> AssetBundleConst::builtin_black_list = DefaultBlackList();
int32_t AssetBundleConst::simulation_mode = -1;
int32_t AssetBundleConst::async_map_mode = -1;

std::optional<std::string> AssetBundleConst::GetPlatformName() {
    std::string name = OvraEngine::Application::platformName();
    if (name.empty()) return std::nullopt;
    return name;
}

// Here the shipped folder is a plain folder: no package URL in front of it.
std::string AssetBundleConst::inner_path() {
    // With no platform name the middle part is empty and the path ends in two slashes.
    return OvraEngine::Application::streamingAssetsPath() + "/" + GetPlatformName().value_or("") + "/";
}

std::string AssetBundleConst::external_path() {
    return OvraEngine::Application::persistentDataPath() + "/" + GetPlatformName().value_or("") + "/";
}

std::string AssetBundleConst::download_path() { return OvraEngine::Application::persistentDataPath() + "/download/"; }

// Restores the language name and the three lists; simulation_mode and async_map_mode keep their
// current values.
void AssetBundleConst::ResetSettable() {
    lang_abname = "language.";
    depend_lang_dict = DefaultDependLangDict();
    builtin_white_list.clear();
    builtin_black_list = DefaultBlackList();
}

}  // namespace ovra::AssetBundles
