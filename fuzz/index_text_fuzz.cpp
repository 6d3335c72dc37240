// Feeds arbitrary bytes to the text index readers; the first byte picks the reader:
//   0 subset map (text form), 1 version file.
// What the subset reader keeps must write back and read again to the same subsets, and read the
// same against a list that holds some of its bundle names and like another map; a version that
// reads must write back to the same number and texts.
//
//   build-fuzz/fuzz/fuzz_index_text fuzz/corpus/index_text
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/resources/asset_bundle_set.h"
#include "fuzz/index_fuzz_util.h"

using ovra::AssetBundles::AssetBundleSet;
using ovra::AssetBundles::BundleList;
using ovra::AssetBundles::IndexBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        const auto map = AssetBundleSet::DecodeSubset(bytes, false);
        const auto back = AssetBundleSet::DecodeSubset(AssetBundleSet::EncodeSubset(map, false), false);
        // Against a list that holds every other bundle name, the same subsets read.
        const BundleList listed = ovra::AssetBundles::fuzzing::SomeNamesOf(map);
        const auto against = AssetBundleSet::DecodeSubset(IndexBytes(bytes), false, &listed);
        // Read like another map (itself, or the second half of the data), the same subsets read.
        const auto half = AssetBundleSet::DecodeSubset(bytes.substr(bytes.size() / 2), false);
        const auto like_itself = AssetBundleSet::DecodeSubset(IndexBytes(bytes), false, &listed, &map);
        const auto like_half = AssetBundleSet::DecodeSubset(IndexBytes(bytes), false, &listed, &half);
        for (const auto* other : {&back, &against, &like_itself, &like_half}) {
            if (other->size() != map.size()) __builtin_trap();
            for (const auto& [name, info] : map) {
                auto it = other->find(name);
                if (it == other->end() || it->second.name_ != info.name_ || it->second.depends_ != info.depends_ ||
                    it->second.ab_names_ != info.ab_names_)
                    __builtin_trap();
            }
        }
        return 0;
    }
    const auto version = AssetBundleSet::DecodeVersion(bytes);
    if (!version) return 0;
    const auto back = AssetBundleSet::DecodeVersion(
        AssetBundleSet::EncodeVersion(version->version, version->md5.value_or(""), version->time.value_or("")));
    if (!back || back->version != version->version || back->md5.value_or("") != version->md5.value_or("") ||
        back->time.value_or("") != version->time.value_or(""))
        __builtin_trap();
    return 0;
}
