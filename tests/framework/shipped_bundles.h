// Test helper: a shipped bundle folder (streaming assets + "/Linux/") built in-process, with real
// bundles, the bundle list, subset map, version file and the manifest bundle "Linux", so tests
// run the real bundle manager instead of a stand-in.
//
//   ShippedBundles b;
//   b.Text("sctexture_m.abd", "sctexture_m", packBytes);
//   b.Write(streamingAssetsFolder);   // every bundle is listed in the "10_app" subset
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/bundle_format.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/utils/native_app_utils.h"

namespace ovra::testing {

// Gathers entries in memory by bundle name, then builds every bundle and writes it with the
// records that describe it. Entries, dependencies and subset choices are collected first; Write
// turns each entry list into bytes, hashes those bytes and saves the list, subsets and version
// through AssetBundleSet. Write walks the bundles that have entries, so a dependency or subset
// given for any other name has no effect. It is const, so one instance can fill several folders or
// versions.
class ShippedBundles {
public:
    // Appends without looking for duplicates, so entries reach the bundle in call order; the first
    // entry for a name creates the bundle.
    void Entry(const std::string& bundle, OvraEngine::bundle::EntrySource entry) {
        bundles_[bundle].push_back(std::move(entry));
    }
    void Text(const std::string& bundle, const std::string& name, const std::string& text) {
        Entry(bundle, Source(name, "OvraEngine.TextAsset", text));
    }
    // A shader asset named `name` whose shader carries `shader_name`.
    void Shader(const std::string& bundle, const std::string& name, const std::string& shader_name) {
        // The JSON library does the quoting, so a shader name with quotes or backslashes still
        // gives valid JSON.
        Entry(bundle, Source(name, "OvraEngine.Shader", nlohmann::json{{"name", shader_name}}.dump()));
    }
    void Scene(const std::string& bundle, const std::string& name, const std::string& document) {
        auto e = Source(name, "OvraEngine.SceneAsset", document);
        // Source leaves the kind at its default, so a scene has to be marked here.
        e.kind = OvraEngine::bundle::EntryKind::Scene;
        Entry(bundle, std::move(e));
    }
    void Depends(const std::string& bundle, const std::string& on) { deps_[bundle].push_back(on); }
    // Bundles left out of "10_app" (they wait for another subset).
    void OutsideApp(const std::string& bundle, const std::string& subset) { outside_[bundle] = subset; }

    // Writes the folder <streaming>/Linux/ and answers it.
    std::filesystem::path Write(const std::filesystem::path& streaming, int version = 1) const {
        namespace fs = std::filesystem;
        const fs::path folder = streaming / "Linux";
        fs::create_directories(folder);
        ovra::AssetBundles::AssetBundleSet set(folder.string() + "/");
        std::map<std::string, std::set<std::string>> subsets;
        nlohmann::json manifest = {{"bundles", nlohmann::json::object()}};
        for (const auto& [name, entries] : bundles_) {
            const std::string bytes = Build(name, entries);
            WriteFile(folder / name, bytes);
            // Hash and size come from the same bytes that were just written, so the list agrees
            // with the file on disk.
            set.Add(name, NativeAppUtils::MD5(bytes), static_cast<int32_t>(bytes.size()), std::optional<std::string>());
            auto outside = outside_.find(name);
            // After OutsideApp("town.abd", "20_town"), town.abd goes into "20_town" and not into
            // "10_app".
            subsets[outside == outside_.end() ? "10_app" : outside->second].insert(name);
            auto deps = deps_.find(name);
            // A bundle without dependencies gets an empty array, so the key is present for every
            // bundle.
            manifest["bundles"][name] = {{"dependencies", deps == deps_.end() ? std::vector<std::string>{} : deps->second},
                                         {"hash", ""}};
        }
        // Built after the loop because the manifest holds the dependencies of all bundles.
        const std::string manifest_bytes =
            Build("Linux", {Source("AssetBundleManifest", "OvraEngine.AssetBundleManifest", manifest.dump())});
        WriteFile(folder / "Linux", manifest_bytes);
        set.Add("Linux", NativeAppUtils::MD5(manifest_bytes), static_cast<int32_t>(manifest_bytes.size()),
                std::optional<std::string>());
        // Indexing creates the subset, so "10_app" exists even when every bundle was moved
        // elsewhere.
        subsets["10_app"];
        for (const auto& [name, members] : subsets) {
            auto& info = set.subset_map_[name];
            info.name_ = name;
            info.ab_names_ = members;
        }
        set.svn_version_ = version;
        set.time_ = "test";
        // Subsets, version and time are filled in before this first write.
        set.WriteSet();
        set.WriteSubset();
        set.WriteState();
        set.WriteVersion();
        return folder;
    }

    static OvraEngine::bundle::EntrySource Source(const std::string& name, const std::string& type,
                                                  const std::string& data) {
        OvraEngine::bundle::EntrySource e;
        e.name = name;
        e.type = type;
        e.data.assign(data.begin(), data.end());
        return e;
    }

private:
    // EXPECT is used because gtest's ASSERT needs a void function; a failed build marks the test
    // as failed and carries on.
    static std::string Build(const std::string& name, const std::vector<OvraEngine::bundle::EntrySource>& entries) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(OvraEngine::bundle::WriteBundle(name, entries, "", out, &error)) << error;
        return std::string(out.begin(), out.end());
    }
    // Binary mode keeps the bytes as they were hashed, and the temporary stream closes the file at
    // the end of the statement.
    static void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    std::map<std::string, std::vector<OvraEngine::bundle::EntrySource>> bundles_;
    std::map<std::string, std::vector<std::string>> deps_;
    std::map<std::string, std::string> outside_;
};

}  // namespace ovra::testing
