// Feeds arbitrary bytes to the binary index readers; the first byte picks the reader:
//   0 bundle list without hash names, 1 with hash names, 2 subset map (masked form), 3 state file.
// Whatever a reader keeps must write back with the set's writer and read again to the same
// records, so reader and writer agree on counted strings and varint lengths; a list read like
// another, a subset map read against a list of its names and one read like another map must read
// the same as alone.
//
//   build-fuzz/fuzz/fuzz_index_binary fuzz/corpus/index_binary
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "framework/resources/asset_bundle_set.h"
#include "fuzz/index_fuzz_util.h"

using ovra::AssetBundles::AssetBundleInfo;
using ovra::AssetBundles::AssetBundleSet;
using ovra::AssetBundles::BundleList;
using ovra::AssetBundles::IndexBytes;
using ovra::AssetBundles::SubsetInfo;
using ovra::AssetBundles::SubsetMap;
using ovra::AssetBundles::fuzzing::SomeNamesOf;

namespace {

bool SameList(const BundleList& a, const BundleList& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.name_ != i->first || i->second.md5_ != j->second.md5_ ||
            i->second.hash_name_ != j->second.hash_name_ || i->second.size_ != j->second.size_)
            return false;
    }
    return true;
}

bool SameSubsets(const SubsetMap& a, const SubsetMap& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second.name_ != j->second.name_ || i->second.depends_ != j->second.depends_ ||
            i->second.ab_names_ != j->second.ab_names_)
            return false;
    return true;
}

void Set(std::string_view bytes, bool hash) {
    const auto list = AssetBundleSet::DecodeSet(bytes, hash);
    if (!SameList(list, AssetBundleSet::DecodeSet(AssetBundleSet::EncodeSet(list, hash), hash))) __builtin_trap();
    // Read like another list (itself, whatever the second half of the data holds, or the same
    // bytes read with the other hash-name choice), the same bytes give the same list.
    const auto other = AssetBundleSet::DecodeSet(bytes.substr(bytes.size() / 2), hash);
    const auto other_form = AssetBundleSet::DecodeSet(bytes, !hash);
    for (const BundleList* like : {&list, &other, &other_form})
        if (!SameList(list, AssetBundleSet::DecodeSet(IndexBytes(bytes), hash, like))) __builtin_trap();
}

void Subset(std::string_view bytes) {
    const auto map = AssetBundleSet::DecodeSubset(bytes, true);
    if (!SameSubsets(map, AssetBundleSet::DecodeSubset(AssetBundleSet::EncodeSubset(map, true), true)))
        __builtin_trap();
    // Names taken from a list that holds some of them read the same.
    const BundleList listed = SomeNamesOf(map);
    if (!SameSubsets(map, AssetBundleSet::DecodeSubset(IndexBytes(bytes), true, &listed))) __builtin_trap();
    // Read like another map (itself, the second half of the data, or the same bytes in the text
    // form), the same bytes give the same map.
    const auto other = AssetBundleSet::DecodeSubset(bytes.substr(bytes.size() / 2), true);
    const auto text = AssetBundleSet::DecodeSubset(bytes, false);
    for (const SubsetMap* like : {&map, &other, &text})
        if (!SameSubsets(map, AssetBundleSet::DecodeSubset(IndexBytes(bytes), true, &listed, like))) __builtin_trap();
}

void State(std::string_view bytes) {
    const auto records = AssetBundleSet::DecodeState(bytes);
    // Each state lies inside the data, after its name.
    for (const auto& r : records)
        if (r.offset < 4 || static_cast<size_t>(r.offset) + 4 > bytes.size()) __builtin_trap();
    std::map<std::string, AssetBundleInfo> list;
    for (const auto& r : records) {
        list[r.name].name_ = r.name;
        list[r.name].state_ = r.state;
    }
    std::map<std::string, int64_t> offsets;
    const std::string again = AssetBundleSet::EncodeState(list, &offsets);
    const auto back = AssetBundleSet::DecodeState(again);
    if (back.size() != list.size()) __builtin_trap();
    for (const auto& r : back)
        if (list.at(r.name).state_ != r.state || offsets.at(r.name) != r.offset) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: Set(bytes, false); break;
        case 1: Set(bytes, true); break;
        case 2: Subset(bytes); break;
        default: State(bytes); break;
    }
    return 0;
}
