// Feeds arbitrary text to the sdk_info reader. A malformed file or a key of the wrong kind must be
// the JSON layer's exception, nothing else; a file that reads keeps the hash-path switch only
// together with hash names.
//
//   build-fuzz/fuzz/fuzz_sdk_info fuzz/corpus/sdk_info
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/resources/sdk_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const auto info = ovra::AssetBundles::SdkInfo::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
        if (info.use_hash_path && !info.use_hash_name) __builtin_trap();
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}
