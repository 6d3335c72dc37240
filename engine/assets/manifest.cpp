/*
 * Keeps a map from bundle name to that bundle's direct dependencies and hash text, and converts
 * the map to and from JSON. FromJson replaces the whole map, SetBundle replaces one entry, and the
 * queries return copies, so results stay valid after later changes. Nothing checks that a
 * dependency has an entry of its own: such a name is still listed, but leads no further.
 */
#include "engine/assets/manifest.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

namespace OvraEngine {

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : bundles_) out.push_back(k);
    return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
    auto it = bundles_.find(bundle);
    return it == bundles_.end() ? std::vector<std::string>{} : it->second.direct;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
    std::vector<std::string> out;
    // The start bundle is marked as seen first, so a cycle back to it is neither listed nor walked
    // again. With A naming B and C, B naming D and A, and D naming C, the result for A is B, D, C.
    std::set<std::string, std::less<>> seen{std::string(bundle)};
    std::function<void(std::string_view)> visit = [&](std::string_view name) {
        auto it = bundles_.find(name);
        if (it == bundles_.end()) return;
        for (const std::string& dep : it->second.direct) {
            if (!seen.insert(dep).second) continue;
            out.push_back(dep);
            visit(dep);
        }
    };
    visit(bundle);
    return out;
}

std::string AssetBundleManifest::GetAssetBundleHash(std::string_view bundle) const {
    auto it = bundles_.find(bundle);
    return it == bundles_.end() ? std::string() : it->second.hash;
}

void AssetBundleManifest::SetBundle(std::string name, std::vector<std::string> direct, std::string hash) {
    // An existing name loses both its old dependencies and its old hash; nothing is merged.
    bundles_[std::move(name)] = Info{std::move(direct), std::move(hash)};
}

bool AssetBundleManifest::FromJson(std::string_view text, std::string* error) {
    // With exceptions turned off, bad JSON yields a discarded value, which has to be tested before
    // the document is looked into.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_object()) {
        if (error) *error = "the manifest is not a {\"bundles\": {...}} document";
        return false;
    }
    // Entries collect in a local map, so a bad entry halfway through leaves the current manifest
    // untouched.
    std::map<std::string, Info, std::less<>> parsed;
    for (const auto& [name, info] : doc["bundles"].items()) {
        Info i;
        if (!info.is_object()) {
            if (error) *error = "manifest entry '" + name + "' is not an object";
            return false;
        }
        if (auto d = info.find("dependencies"); d != info.end()) {
            if (!d->is_array()) {
                if (error) *error = "manifest entry '" + name + "': dependencies is not a list";
                return false;
            }
            for (const auto& dep : *d) {
                if (!dep.is_string()) {
                    if (error) *error = "manifest entry '" + name + "': a dependency is not a name";
                    return false;
                }
                i.direct.push_back(dep.get<std::string>());
            }
        }
        // A missing or non-string hash is tolerated and stays empty, unlike malformed
        // dependencies, which fail the load.
        if (auto h = info.find("hash"); h != info.end() && h->is_string()) i.hash = h->get<std::string>();
        parsed[name] = std::move(i);
    }
    bundles_ = std::move(parsed);
    return true;
}

std::string AssetBundleManifest::ToJson() const {
    nlohmann::json doc = {{"bundles", nlohmann::json::object()}};
    for (const auto& [name, info] : bundles_) {
        nlohmann::json e = {{"dependencies", info.direct}};
        // An empty hash is left out, and FromJson reads the missing key back as empty.
        if (!info.hash.empty()) e["hash"] = info.hash;
        doc["bundles"][name] = std::move(e);
    }
    return doc.dump(1);
}

}  // namespace OvraEngine
