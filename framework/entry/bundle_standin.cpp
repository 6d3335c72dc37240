/*
 * Keeps one process-wide set of replaceable functions and fills it with defaults. The only default
 * that does work turns a file under the streaming-assets folder into a text asset; the others are
 * empty.
 */
#include "framework/entry/bundle_standin.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/assets/text_asset.h"
#include "engine/core/application.h"

namespace fs = std::filesystem;

namespace ovra {

namespace {

std::shared_ptr<OvraEngine::Object> ReadTextAsset(const std::string& path) {
    // Asset paths are names inside the data folder: nothing above or outside it is read.
    fs::path rel = fs::path(path).lexically_normal();
    // Testing the first part is enough because the path is already normalized: "a/../b" has become
    // "b" and is read, while "a/../../b" has become "../b" and is refused.
    if (rel.empty() || rel.is_absolute() || (rel.begin() != rel.end() && *rel.begin() == "..")) return nullptr;
    const fs::path file = fs::path(OvraEngine::Application::streamingAssetsPath()) / rel;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::make_shared<OvraEngine::TextAsset>(rel.filename().string(), std::move(bytes));
}

BundleLayerStandIn Defaults() {
    BundleLayerStandIn s;
    s.LoadAssetSync = &ReadTextAsset;
    s.Initialize = [] {};
    s.Update = [] {};
    s.ClearAll = [] {};
    s.InitByGame = [] {};
    s.ClearShaders = [] {};
    return s;
}

}  // namespace

BundleLayerStandIn& BundleLayerStandIn::Get() {
    static BundleLayerStandIn s = Defaults();
    return s;
}

// Assigns into the same object, so references taken from Get() stay valid and see the defaults.
void BundleLayerStandIn::Reset() { Get() = Defaults(); }

}  // namespace ovra
