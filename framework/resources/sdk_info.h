// The configuration file "sdk_info" in the streaming-assets folder: the bundle switches and the
// in-process SDK adapters' settings. The system only reads it.
//
//   {"use_hash_name": bool, "use_hash_path": bool, "ab_offset": int, "use_mask": bool,
//    "mask_key": string, "sdk": {adapter name: any JSON value}}
//
// The file ships inside the application, so a malformed file or a key of the wrong kind is a
// build fault: the JSON layer's exception (nlohmann::json::parse_error / type_error) goes to the
// caller rather than being papered over with defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ovra::AssetBundles {

// Getters on a JSON object: the default when the key is absent; otherwise the value, which must
// be of that kind (a string only from a string, an integer only from an integer, a boolean only
// from a boolean; anything else throws nlohmann::json::type_error). An integer keeps the low 32
// bits of its 64-bit value. A `json` that is not an object throws type_error too.
std::string GetString(const nlohmann::json& json, const std::string& key, const std::string& default_value);
int32_t GetInteger(const nlohmann::json& json, const std::string& key, int32_t default_value);
bool GetBoolean(const nlohmann::json& json, const std::string& key, bool default_value);

struct SdkInfo {
    bool use_hash_name = false;
    bool use_hash_path = false;  // only ever true together with use_hash_name
    uint32_t ab_offset = 0;
    bool use_mask = false;
    std::string mask_key;
    nlohmann::json sdk;  // the "sdk" member, or null

    // Streaming-assets folder + "/sdk_info".
    static std::string Path();
    // Throws the JSON layer's errors (see above).
    static SdkInfo Parse(std::string_view text);
    // None when Path() is not a plain file (a location inside the application package never
    // is) or, with an error logged, when it is not JSON at all; otherwise the parsed file,
    // throwing the JSON layer's type errors as Parse does.
    static std::optional<SdkInfo> ReadIfPresent();
};

}  // namespace ovra::AssetBundles
