#include "framework/resources/sdk_info.h"

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "framework/utils/native_app_utils.h"

namespace ovra::AssetBundles {

using Json = nlohmann::json;

namespace {
// The member of an object, or null when absent; a non-object throws type_error.
const Json* Member(const Json& json, const std::string& key) {
    const auto& object = json.get_ref<const Json::object_t&>();
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}
}  // namespace

std::string GetString(const Json& json, const std::string& key, const std::string& default_value) {
    const Json* v = Member(json, key);
    return v ? v->get_ref<const Json::string_t&>() : default_value;
}

int32_t GetInteger(const Json& json, const std::string& key, int32_t default_value) {
    const Json* v = Member(json, key);
    if (!v) return default_value;
    if (v->is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(v->get<uint64_t>()));
    // Anything but a signed integer (a float, a string...) throws here.
    const auto wide = v->get_ref<const Json::number_integer_t&>();
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

bool GetBoolean(const Json& json, const std::string& key, bool default_value) {
    const Json* v = Member(json, key);
    return v ? v->get_ref<const Json::boolean_t&>() : default_value;
}

std::string SdkInfo::Path() { return OvraEngine::Application::streamingAssetsPath() + "/sdk_info"; }

SdkInfo SdkInfo::Parse(std::string_view text) {
    const Json json = Json::parse(text.begin(), text.end());
    SdkInfo info;
    info.use_hash_name = GetBoolean(json, "use_hash_name", false);
    info.use_hash_path = info.use_hash_name && GetBoolean(json, "use_hash_path", false);
    info.ab_offset = static_cast<uint32_t>(GetInteger(json, "ab_offset", 0));
    info.use_mask = GetBoolean(json, "use_mask", false);
    info.mask_key = GetString(json, "mask_key", "");
    if (const Json* sdk = Member(json, "sdk")) info.sdk = *sdk;
    return info;
}

std::optional<SdkInfo> SdkInfo::ReadIfPresent() {
    const std::string path = Path();
    if (!NativeAppUtils::IsFileExists(path)) return std::nullopt;
    // A file that is not JSON at all (cut short, garbled) is bad input: the game still starts,
    // with the defaults. A key of the wrong kind is a packaging mistake and is raised.
    try {
        return Parse(NativeAppUtils::ReadFile(path));
    } catch (const Json::parse_error& e) {
        OvraEngine::Debug::LogError("sdk_info: " + path + " is not valid JSON, the defaults stay: " + e.what());
        return std::nullopt;
    }
}

}  // namespace ovra::AssetBundles
