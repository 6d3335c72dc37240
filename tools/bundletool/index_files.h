// The index files of a bundle folder, written next to the bundles of a build description: the
// version file, the bundle list, the subset map, the state file and the manifest bundle's entry,
// in the formats the bundle sets read (docs/bundle-index-files.md). The description's "index"
// object asks for them (docs/bundle-format.md, "Index files").
//
// Masking (index "use_mask") uses the set's mask setting; OVRA_BUNDLE_MASK (decimal or 0x hex)
// replaces the default there, as it does for the runner. With "mask_key_env" the bundles are
// encrypted with the key the runner forms from sdk_info's "mask_key": the key prefix
// (OVRA_BUNDLE_KEY_PREFIX, default "Ovrak") followed by that value.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tools/bundletool/build_description.h"

namespace ovra::tools {

// BuildBundles, then (when the description has "index") hash names, masking and the index
// files. Errors in "index" are reported before anything is written.
BuildResult BuildFolder(const nlohmann::json& description, const std::filesystem::path& base,
                        const BuildOptions& options);
BuildResult BuildFolderFromFile(const std::filesystem::path& description, const BuildOptions& options);

}  // namespace ovra::tools
