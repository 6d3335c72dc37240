// Builds bundles (and the manifest bundle) from a JSON build description; the format is in
// docs/bundle-format.md. Used by the bundletool command and by tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovra::tools {

struct BuildOptions {
    std::filesystem::path out_dir;  // empty: the description's "output", else its folder
    std::string key;                // empty: the description decides (never inline in it)
    bool has_offset = false;
    uint64_t offset = 0;
};

struct BuildResult {
    bool ok = false;
    std::vector<std::string> errors;
    std::vector<std::filesystem::path> written;
};

// `base` is the folder that relative asset files are read from.
BuildResult BuildBundles(const nlohmann::json& description, const std::filesystem::path& base,
                         const BuildOptions& options);
BuildResult BuildBundlesFromFile(const std::filesystem::path& description, const BuildOptions& options);

// A bundle name that is safe as a file name in the output folder.
bool IsSafeBundleName(const std::string& name);

}  // namespace ovra::tools
