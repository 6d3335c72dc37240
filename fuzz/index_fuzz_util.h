// What the index fuzz targets share.
#pragma once

#include "framework/resources/asset_bundle_set.h"

namespace ovra::AssetBundles::fuzzing {

// A list of every other bundle name of the map, its texts viewing its own bytes: subset maps read
// against it must read as they do alone.
inline BundleList SomeNamesOf(const SubsetMap& map) {
    BundleList names;
    bool take = true;
    for (const auto& [name, info] : map)
        for (const auto& ab : info.ab_names_) {
            if (take) names[ab.sv()].name_ = ab;
            take = !take;
        }
    return AssetBundleSet::DecodeSet(AssetBundleSet::EncodeSet(names, false), false);
}

}  // namespace ovra::AssetBundles::fuzzing
