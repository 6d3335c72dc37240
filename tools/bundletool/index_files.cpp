/*
 * Turns a build description into a bundle folder that carries its own index files. BuildFolder
 * first has ReadIndexDescription check the whole "index" object, then lets BuildBundles write the
 * bundles under their plain names. It reads them back one by one, masks and renames them as asked,
 * and records the hash, size and state of the final bytes. From those records it encodes the list,
 * subset, state and version files, which are written when no error was recorded. Errors are
 * gathered as text along the way, so one run can report several. The mask lives in ABFileStream's
 * static setting, which BuildFolder saves before changing and puts back before it returns.
 */
#include "tools/bundletool/index_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/utils/native_app_utils.h"

namespace ovra::tools {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using AssetBundles::ABFileStream;
using AssetBundles::AssetBundleConst;
using AssetBundles::AssetBundleInfo;
using AssetBundles::AssetBundleSet;
using AssetBundles::SubsetInfo;

namespace {

// The checked form of "index". A field that is left out or invalid keeps the default given here;
// an invalid one also adds an error, and BuildFolder stops on that before using the values.
struct IndexDescription {
    int32_t version = 0;
    std::string time;
    bool use_hash_name = false;
    bool use_hash_path = false;
    bool use_mask = false;
    std::optional<std::string> mask_key_env;
    std::map<std::string, SubsetInfo> subsets;
    bool subsets_given = false;
    std::map<std::string, int32_t> states;
    std::map<std::string, std::string> hash_names;  // bundle -> hash name, when use_hash_name
};

// Gives no value for anything but an integer that fits: 7 passes, while 7.0, "7" and 2147483648 do
// not.
std::optional<int32_t> AsInt32(const Json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    // The parser stores non-negative numbers as unsigned. They need their own comparison, because
    // 18446744073709551615 read as int64_t would become -1 and pass the range check below.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return static_cast<int32_t>(u);
    }
    const auto s = v.get<int64_t>();
    if (s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(s);
}

// An absent key is a success that leaves `out` at its default. The contains() test has to come
// first, since operator[] on a const Json requires the key to exist.
bool Bool(const Json& index, const char* key, bool& out, std::vector<std::string>& errors) {
    if (!index.contains(key)) return true;
    if (!index[key].is_boolean()) {
        errors.push_back(std::string("index: \"") + key + "\" must be true or false");
        return false;
    }
    out = index[key].get<bool>();
    return true;
}

// Works with any container that has insert(value). Names read before a bad element stay in `out`;
// the recorded error is what keeps them from being used.
template <class Names>
bool StringList(const Json& v, const std::string& where, Names& out, std::vector<std::string>& errors) {
    if (!v.is_array()) {
        errors.push_back(where + " must be a list of names");
        return false;
    }
    for (const auto& e : v) {
        if (!e.is_string()) {
            errors.push_back(where + " must be a list of names");
            return false;
        }
        out.insert(e.get<std::string>());
    }
    return true;
}

// Every bundle file of the folder: the description's bundles and the manifest bundle.
std::vector<std::string> BundleNames(const Json& d) {
    // Needs "bundles" to be an object already. ReadIndexDescription checks that before its call,
    // and BuildFolder calls this after BuildBundles has succeeded. The platform name comes last.
    std::vector<std::string> names;
    for (const auto& [name, b] : d["bundles"].items()) names.push_back(name);
    if (d.contains("platform") && d["platform"].is_string()) names.push_back(d["platform"].get<std::string>());
    return names;
}

// The lambda takes unsigned char because std::toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Expects that `d` has "index". It carries on after a bad field so that the others are checked
// too; the caller must look at `errors` before trusting the result.
IndexDescription ReadIndexDescription(const Json& d, std::vector<std::string>& errors) {
    IndexDescription index_desc;
    const Json& index = d["index"];
    if (!index.is_object()) {
        errors.push_back("\"index\" must be an object");
        return index_desc;
    }
    if (index.contains("version")) {
        auto v = AsInt32(index["version"]);
        if (!v)
            errors.push_back("index: \"version\" must be a 32-bit integer");
        else
            index_desc.version = *v;
    }
    if (index.contains("time")) {
        // The type test must stay first: get<std::string>() throws on a value that is not a
        // string.
        if (!index["time"].is_string() || index["time"].get<std::string>().find_first_of("\r\n") != std::string::npos)
            errors.push_back("index: \"time\" must be one line of text");
        else
            index_desc.time = index["time"].get<std::string>();
    }
    Bool(index, "use_hash_name", index_desc.use_hash_name, errors);
    Bool(index, "use_hash_path", index_desc.use_hash_path, errors);
    Bool(index, "use_mask", index_desc.use_mask, errors);
    if (index_desc.use_hash_path && !index_desc.use_hash_name)
        errors.push_back("index: \"use_hash_path\" needs \"use_hash_name\" (the runner ignores it otherwise)");
    if (index.contains("mask_key_env")) {
        if (!index["mask_key_env"].is_string() || index["mask_key_env"].get<std::string>().empty())
            errors.push_back("index: \"mask_key_env\" must name an environment variable");
        else
            index_desc.mask_key_env = index["mask_key_env"].get<std::string>();
    }

    if (!d.contains("bundles") || !d["bundles"].is_object()) return index_desc;  // BuildBundles reports it
    const std::vector<std::string> names = BundleNames(d);
    // Includes the platform name, so the manifest bundle may be listed in subsets and states as
    // well.
    const std::set<std::string> known(names.begin(), names.end());

    if (index.contains("subsets")) {
        index_desc.subsets_given = true;
        if (!index["subsets"].is_object()) {
            errors.push_back("index: \"subsets\" must be an object of subsets");
        } else {
            for (const auto& [name, s] : index["subsets"].items()) {
                const std::string where = "index subset '" + name + "'";
                if (name.empty() || name.find_first_of("\r\n") != std::string::npos) {
                    errors.push_back("index: a subset name must be one non-empty line");
                    continue;
                }
                if (!s.is_object()) {
                    errors.push_back(where + " must be an object");
                    continue;
                }
                SubsetInfo info;
                info.name_ = name;
                if (s.contains("depends")) StringList(s["depends"], where + ": \"depends\"", info.depends_, errors);
                if (s.contains("bundles")) StringList(s["bundles"], where + ": \"bundles\"", info.ab_names_, errors);
                // Members have to be bundles of this description. Dependencies are checked just
                // for their form, so they may name a subset that is not defined here.
                for (const auto& b : info.ab_names_)
                    if (!known.count(b)) errors.push_back(where + ": '" + b + "' is not a bundle of the description");
                for (const auto& dep : info.depends_)
                    if (dep.empty() || dep.sv().find_first_of("\r\n") != std::string_view::npos)
                        errors.push_back(where + ": a depended subset name must be one non-empty line");
                index_desc.subsets[name] = std::move(info);
            }
        }
    } else {
        // Without a map, every bundle belongs to the subset the runner makes valid at start-up.
        SubsetInfo app;
        app.name_ = AssetBundleConst::subset_app_name;
        app.ab_names_.insert(names.begin(), names.end());
        // Reading app.name_ for the key is fine beside std::move(app): the move is a cast, and the
        // contents are taken by the assignment after both operands are evaluated.
        index_desc.subsets[app.name_] = std::move(app);
    }

    if (index.contains("states")) {
        if (!index["states"].is_object()) {
            errors.push_back("index: \"states\" must map bundle names to integers");
        } else {
            // A bundle without an entry here is given state -1 by BuildFolder.
            for (const auto& [name, v] : index["states"].items()) {
                auto s = AsInt32(v);
                if (!known.count(name))
                    errors.push_back("index states: '" + name + "' is not a bundle of the description");
                else if (!s)
                    errors.push_back("index states: the state of '" + name + "' must be a 32-bit integer");
                else
                    index_desc.states[name] = *s;
            }
        }
    }

    if (index_desc.use_hash_name) {
        std::set<std::string> taken;
        for (const auto& name : names) {
            // The default comes from the bundle's name, not its contents, so a rebuilt bundle
            // keeps its hash name.
            std::string hash = NativeAppUtils::MD5(name);
            // A platform name that also appears under "bundles" counts as an ordinary bundle. A
            // name for which this is false is therefore a key of "bundles", which makes the lookup
            // below valid.
            const bool is_platform = d.contains("platform") && d["platform"] == name && !d["bundles"].contains(name);
            const Json* given = nullptr;
            if (is_platform && index.contains("platform_hash_name")) given = &index["platform_hash_name"];
            if (!is_platform && d["bundles"][name].is_object() && d["bundles"][name].contains("hash_name"))
                given = &d["bundles"][name]["hash_name"];
            if (given) {
                if (!given->is_string()) {
                    errors.push_back("bundle '" + name + "': \"hash_name\" must be a file name");
                    continue;
                }
                hash = given->get<std::string>();
            }
            // The hash becomes a path below the output folder, so it must be a plain file name.
            // With use_hash_path its first two characters name a subfolder: "a1b2" goes to
            // a1/a1b2.
            if (!IsSafeBundleName(hash) || (index_desc.use_hash_path && hash.size() < 2)) {
                errors.push_back("bundle '" + name + "': hash name '" + hash + "' is not a plain file name" +
                                 (index_desc.use_hash_path ? " of at least two characters" : ""));
                continue;
            }
            // Two bundles with one hash name would overwrite each other's file.
            if (!taken.insert(hash).second) {
                errors.push_back("bundle '" + name + "': hash name '" + hash + "' is used twice");
                continue;
            }
            // Every name either gets here or leaves an error behind, which is why BuildFolder can
            // use at() without a check.
            index_desc.hash_names[name] = hash;
        }
    }
    return index_desc;
}

// An empty file is a success with empty `out`; false means that the file could not be opened or
// that the stream went bad.
bool ReadBytes(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteBytes(const fs::path& p, const std::string& bytes, BuildResult& result) {
    std::error_code ec;
    // The error code is ignored on purpose: if the folder is really missing, opening the file
    // fails and is reported below. The path may also have no parent at all.
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a write that fails at that late point is
    // still noticed.
    out.close();
    if (!out) {
        result.errors.push_back("cannot write '" + p.string() + "'");
        return false;
    }
    return true;
}

// The mask setting for this build, from OVRA_BUNDLE_MASK when set.
bool ApplyMaskSetting(std::vector<std::string>& errors) {
    // An unset or empty variable leaves the current mask in place.
    const char* env = std::getenv("OVRA_BUNDLE_MASK");
    if (!env || !*env) return true;
    auto mask = ABFileStream::ParseMask(env);
    if (!mask) {
        errors.push_back(std::string("OVRA_BUNDLE_MASK '") + env + "' is not a byte (decimal or 0x hex)");
        return false;
    }
    ABFileStream::SetMask(*mask);
    return true;
}

}  // namespace

// Without "index" this is plain BuildBundles. With it, the settings, keys and mask are all checked
// before the first file is written.
BuildResult BuildFolder(const Json& d, const fs::path& base, const BuildOptions& options) {
    if (!d.is_object() || !d.contains("index")) return BuildBundles(d, base, options);
    BuildResult result;
    IndexDescription index_desc = ReadIndexDescription(d, result.errors);

    // A copy, so that the key formed from the environment can be set without touching the caller's
    // options.
    BuildOptions build = options;
    if (index_desc.mask_key_env) {
        if (!options.key.empty() || d.contains("key_env")) {
            result.errors.push_back("give the bundle key once: \"key_env\", --key-file or index \"mask_key_env\"");
        } else {
            const char* value = std::getenv(index_desc.mask_key_env->c_str());
            // An empty prefix variable counts as unset and gives the default prefix.
            const char* prefix = std::getenv("OVRA_BUNDLE_KEY_PREFIX");
            if (!value || !*value)
                result.errors.push_back("the environment variable '" + *index_desc.mask_key_env +
                                        "' holding the mask key is not set");
            else
                build.key = std::string(prefix && *prefix ? prefix : AssetBundles::AssetBundleManager::kDefaultKeyPrefix) +
                            value;
        }
    }
    // Works out the offset in effect for the mask check. An offset given in the options wins over
    // the description's, even when it is 0.
    uint64_t offset = options.offset;
    if (!options.has_offset && d.contains("offset") && d["offset"].is_number_unsigned()) offset = d["offset"].get<uint64_t>();
    if (index_desc.use_mask && offset != 0)
        result.errors.push_back("masked bundles are read from their first byte: \"use_mask\" takes no offset");

    const uint8_t saved_mask = ABFileStream::Mask();
    // Nothing needs restoring on this return: the mask is not touched when errors exist already,
    // and ApplyMaskSetting leaves it alone when it fails.
    if (!result.errors.empty() || !ApplyMaskSetting(result.errors)) return result;

    BuildResult built = BuildBundles(d, base, build);
    // result.errors is empty at this point, so the assignment loses nothing.
    result.errors = std::move(built.errors);
    if (!built.ok) {
        result.written = std::move(built.written);
        ABFileStream::SetMask(saved_mask);
        return result;
    }

    fs::path out_dir = options.out_dir;
    // Has to name the folder BuildBundles wrote to, because the built files are read back from it.
    // An "output" that is an absolute path replaces `base` when joined.
    if (out_dir.empty()) out_dir = d.contains("output") && d["output"].is_string() ? base / d["output"].get<std::string>() : base;

    std::map<std::string, AssetBundleInfo> list;
    for (const auto& name : BundleNames(d)) {
        const fs::path built_file = out_dir / name;
        std::string bytes;
        if (!ReadBytes(built_file, bytes)) {
            result.errors.push_back("cannot read the built bundle '" + built_file.string() + "'");
            // Goes on with the next bundle so that further problems are reported too. The recorded
            // error keeps the index files from being written with this bundle absent.
            continue;
        }
        fs::path target = built_file;
        AssetBundleInfo info;
        info.name_ = name;
        if (index_desc.use_hash_name) {
            const std::string& hash = index_desc.hash_names.at(name);
            info.hash_name_ = hash;
            target = index_desc.use_hash_path ? out_dir / hash.substr(0, 2) / hash : out_dir / hash;
        }
        // Masking comes before the hash and size are taken, so both describe the bytes as they lie
        // on disk.
        if (index_desc.use_mask) ABFileStream::Encrypt(bytes);
        // The index stores sizes as int32_t, so 2147483647 bytes is the largest that fits.
        if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            result.errors.push_back("bundle '" + name + "' is larger than an index size can say");
            continue;
        }
        info.md5_ = NativeAppUtils::MD5(bytes);
        info.size_ = static_cast<int32_t>(bytes.size());
        auto st = index_desc.states.find(name);
        info.state_ = st == index_desc.states.end() ? -1 : st->second;
        // An unmasked bundle that keeps its name is already right on disk. A masked one that keeps
        // its name is overwritten in place.
        if (target != built_file || index_desc.use_mask) {
            if (!WriteBytes(target, bytes, result)) continue;
            // The plain-named file is removed after the new one has been written, so a failed
            // write leaves it there. When both paths are equal, removing it would delete the
            // result.
            if (target != built_file) {
                std::error_code ec;
                fs::remove(built_file, ec);
                std::replace(built.written.begin(), built.written.end(), built_file, target);
            }
        }
        list[name] = std::move(info);
    }

    std::string set_bytes = AssetBundleSet::EncodeSet(list, index_desc.use_hash_name);
    std::string subset_bytes = AssetBundleSet::EncodeSubset(index_desc.subsets, index_desc.use_mask);
    if (index_desc.use_mask) {
        ABFileStream::Encrypt(set_bytes);
        ABFileStream::Encrypt(subset_bytes);
    }
    const std::string state_bytes = AssetBundleSet::EncodeState(list);
    // Must follow the masking above: the version file carries the MD5 of the list as it is stored,
    // masked or not. The state and version files themselves stay unmasked.
    const std::string version_bytes =
        AssetBundleSet::EncodeVersion(index_desc.version, Upper(NativeAppUtils::MD5(set_bytes)), index_desc.time);
    // Comes after the last Encrypt call, which still needs this build's mask.
    ABFileStream::SetMask(saved_mask);

    const std::pair<const char*, const std::string*> files[] = {
        {AssetBundleConst::set_filename, &set_bytes},
        {AssetBundleConst::subset_filename, &subset_bytes},
        {AssetBundleConst::state_filename, &state_bytes},
        {AssetBundleConst::set_version_filename, &version_bytes},
    };
    result.written = std::move(built.written);
    // A bundle that failed above is missing from `list`, so no index file is written in that case.
    if (result.errors.empty()) {
        for (const auto& [file, bytes] : files)
            if (WriteBytes(out_dir / file, *bytes, result)) result.written.push_back(out_dir / file);
    }
    result.ok = result.errors.empty();
    return result;
}

BuildResult BuildFolderFromFile(const fs::path& description, const BuildOptions& options) {
    std::ifstream in(description, std::ios::binary);
    if (!in) {
        BuildResult r;
        r.errors.push_back("cannot read the build description '" + description.string() + "'");
        return r;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions turned off, bad input gives a discarded value, which is tested next.
    Json d = Json::parse(text, nullptr, false);
    if (d.is_discarded()) {
        BuildResult r;
        r.errors.push_back("the build description '" + description.string() + "' is not valid JSON");
        return r;
    }
    // Relative paths start at the description's folder. For a bare file name parent_path() is
    // empty, and they then resolve against the working directory.
    return BuildFolder(d, description.parent_path(), options);
}

}  // namespace ovra::tools
