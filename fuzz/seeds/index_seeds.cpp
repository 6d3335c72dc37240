// Writes the seed corpora of the index-file and sdk_info fuzz targets with the bundle set's own
// writers. The first byte of an index seed picks the reader, as in the targets.
//
//   build-fuzz/fuzz/fuzz_index_seeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "framework/resources/asset_bundle_set.h"

using ovra::AssetBundles::AssetBundleInfo;
using ovra::AssetBundles::AssetBundleSet;
using ovra::AssetBundles::SubsetInfo;
namespace fs = std::filesystem;

namespace {

// The selector is a char, so it goes out as one raw byte: 1 becomes the byte 0x01, where an int
// would print the digit '1'. Binary mode keeps line ends in the bytes as given.
void Save(const fs::path& dir, const std::string& name, char selector, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << selector << bytes;
}

// Variants build on each other: 0 gives two entries, 1 gives four, 2 gives five.
std::map<std::string, AssetBundleInfo> List(int variant) {
    std::map<std::string, AssetBundleInfo> list;
    auto add = [&](std::string name, std::string md5, int32_t size, std::string hash, int32_t state) {
        // The lookup has to come before name is moved from: it copies name as the key, so key and
        // name_ stay equal.
        AssetBundleInfo& i = list[name];
        i.name_ = std::move(name);
        i.md5_ = std::move(md5);
        i.size_ = size;
        i.hash_name_ = std::move(hash);
        i.state_ = state;
    };
    add("Linux", "5d41402abc4b2a76b9719d911017c592", 2048, "9f1c", -1);
    add("ui.main.abd", "7d793037a0760186574b0282f2f435e7", 77, "ab12cd34", 2);
    if (variant > 0) {
        // The name holds three-byte UTF-8 characters and the hash name a four-byte one. That hash
        // name is 6 bytes, but 3 code points or 4 UTF-16 units, so ways of counting its length
        // disagree.
        add("language.\xE8\xAF\xAD\xE8\xA8\x80.abd.chs", "00", 1, "cd\xF0\x9F\x98\x80", 0);
        // The name is 204 bytes long, more than 7 bits can count, and comes with a negative size
        // and empty texts.
        add(std::string(200, 'n') + ".abd", "", -5, "", 7);
    }
    if (variant > 1) add("", "", 0, "", 0);
    return list;
}

std::map<std::string, SubsetInfo> Subsets(int variant) {
    std::map<std::string, SubsetInfo> m;
    m["10_app"] = {"10_app", {}, {"Linux", "ui.main.abd"}};
    if (variant > 0) {
        m["20_map"] = {"20_map", {"10_app"}, {"map.\xE7\x95\x8C.abd", "map.b.abd"}};
        m["99_all"] = {"99_all", {"10_app", "20_map"}, {}};
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path binary = root / "index_binary", text = root / "index_text", sdk = root / "sdk_info";
    for (int v = 0; v < 3; ++v) {
        const std::string n = std::to_string(v);
        Save(binary, "set_" + n, 0, AssetBundleSet::EncodeSet(List(v), false));
        Save(binary, "set_hash_" + n, 1, AssetBundleSet::EncodeSet(List(v), true));
        Save(binary, "state_" + n, 3, AssetBundleSet::EncodeState(List(v)));
    }
    // Two rounds are enough here, as Subsets gives the same map for every variant above 0.
    for (int v = 0; v < 2; ++v) {
        const std::string n = std::to_string(v);
        Save(binary, "subset_" + n, 2, AssetBundleSet::EncodeSubset(Subsets(v), true));
        Save(text, "subset_" + n, 0, AssetBundleSet::EncodeSubset(Subsets(v), false));
    }
    Save(text, "version_0", 1, AssetBundleSet::EncodeVersion(12, "5D41402ABC4B2A76B9719D911017C592", "2026-12-27 18:00"));
    Save(text, "version_1", 1, AssetBundleSet::EncodeVersion(-1, "", ""));
    // Written by hand rather than by EncodeVersion, to give the reader CRLF line ends.
    Save(text, "version_crlf", 1, "7\r\nAB\r\ntime\r\n");

    // The sdk_info target reads its whole input as text, so these files carry no selector byte and
    // are written without Save.
    fs::create_directories(sdk);
    // The offset 4294967360 is 2^32 + 64, so a 32-bit value could not hold it.
    const std::pair<const char*, const char*> infos[] = {
        {"full", R"({"use_hash_name": true, "use_hash_path": true, "ab_offset": 4294967360, "use_mask": true,)"
                 R"( "mask_key": "k3y", "sdk": {"voice": {"app_id": 3, "on": true}, "pay": "x"}})"},
        {"defaults", "{}"},
        {"plain", R"({"use_hash_name": false, "use_hash_path": "ignored", "ab_offset": -16, "sdk": {}})"},
    };
    for (const auto& [name, json] : infos) std::ofstream(sdk / name, std::ios::binary) << json;
    std::printf("index seeds written under %s\n", root.string().c_str());
    return 0;
}
