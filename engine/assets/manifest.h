// The dependency manifest of a folder of bundles: an asset named "AssetBundleManifest" in the
// bundle named after the platform.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace OvraEngine {

class AssetBundleManifest : public Object {
public:
    AssetBundleManifest() : Object("AssetBundleManifest") {}

    // Bundle names in ascending order.
    std::vector<std::string> GetAllAssetBundles() const;
    // The bundles `bundle` names itself, in the order they were given.
    std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
    // Every bundle `bundle` needs, directly or through others: depth-first in the order given,
    // each once, never the bundle itself (cycles end).
    std::vector<std::string> GetAllDependencies(std::string_view bundle) const;
    // The content hash text the build gave the bundle, or empty.
    std::string GetAssetBundleHash(std::string_view bundle) const;

    void SetBundle(std::string name, std::vector<std::string> direct, std::string hash = {});
    // {"bundles": {"<name>": {"dependencies": [...], "hash": "..."}}}. False (and `error`) on a
    // document of another shape.
    bool FromJson(std::string_view text, std::string* error);
    std::string ToJson() const;

private:
    struct Info {
        std::vector<std::string> direct;
        std::string hash;
    };
    std::map<std::string, Info, std::less<>> bundles_;
};

}  // namespace OvraEngine
