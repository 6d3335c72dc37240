/*
 * Turns a JSON build description into bundle files on disk, plus a manifest bundle when a platform
 * is named. BuildBundlesFromFile reads and parses the text, then BuildBundles settles output
 * directory, offset and key once for the run and goes through the bundles. For each one, AddAsset
 * flattens assets and sub-assets into a single entry list, the list is serialised in memory, and
 * WriteOut puts it on disk. Ctx carries the base path and the shared result through these steps,
 * so problems at any depth end up in one error list. Bundles come before the manifest because it
 * needs their checksums and dependencies.
 */
#include "tools/bundletool/build_description.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/assets/bundle_format.h"
#include "engine/assets/manifest.h"

namespace ovra::tools {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using OvraEngine::bundle::Compression;
using OvraEngine::bundle::EntryKind;
using OvraEngine::bundle::EntrySource;

namespace {

// An empty file is a success with no bytes; false means that the file could not be opened or that
// reading it broke off.
bool ReadFile(const fs::path& p, std::vector<uint8_t>& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// An empty result means that the extension is unknown, which AddAsset reports as an error.
// Lower-casing lets ".PNG" match, and the cast to unsigned char is needed because tolower is
// undefined for negative values.
std::string TypeFromExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return "OvraEngine.Texture2D";
    if (ext == ".txt" || ext == ".bytes" || ext == ".lua" || ext == ".csv" || ext == ".xml") return "OvraEngine.TextAsset";
    return {};
}

// The result is borrowed from BuildBundles and has to outlive the context.
struct Ctx {
    fs::path base;
    BuildResult* result;
    void Error(std::string e) { result->errors.push_back(std::move(e)); }
};

// One asset (or sub-asset) of a bundle into `entries`.
bool AddAsset(const Json& a, const std::string& where, int parent, Compression comp, std::vector<EntrySource>& entries,
              Ctx& ctx) {
    // The order of these tests matters: looking up a missing key in a const Json is undefined, so
    // contains comes before every access.
    if (!a.is_object() || !a.contains("name") || !a["name"].is_string() || a["name"].get<std::string>().empty()) {
        ctx.Error(where + ": an asset needs a \"name\"");
        return false;
    }
    EntrySource e;
    e.name = a["name"].get<std::string>();
    const std::string at = where + " asset '" + e.name + "'";
    e.parent = parent;
    e.compression = comp;
    if (a.contains("compression")) {
        if (!a["compression"].is_string() || (a["compression"] != "lz4" && a["compression"] != "none")) {
            ctx.Error(at + ": compression is \"lz4\" or \"none\"");
            return false;
        }
        e.compression = a["compression"] == "lz4" ? Compression::Lz4 : Compression::None;
    }
    // A "scene" value that is not a boolean counts as false, and the entry is then an ordinary
    // asset.
    const bool scene = a.contains("scene") && a["scene"].is_boolean() && a["scene"].get<bool>();
    e.kind = scene ? EntryKind::Scene : EntryKind::Asset;
    if (scene && parent >= 0) {
        ctx.Error(at + ": a scene cannot be a sub-asset");
        return false;
    }
    // Presence is counted, not validity: "file" together with "text" gives 2 and is refused, and
    // so is an asset with no source at all.
    int sources = int(a.contains("file")) + int(a.contains("text")) + int(a.contains("data"));
    if (sources != 1) {
        ctx.Error(at + ": give exactly one of \"file\", \"text\" or \"data\"");
        return false;
    }
    // Stays empty unless the content comes from "file"; the choice of type below relies on that.
    fs::path file;
    if (a.contains("file")) {
        if (!a["file"].is_string()) {
            ctx.Error(at + ": \"file\" must be a path");
            return false;
        }
        file = ctx.base / a["file"].get<std::string>();
        if (!ReadFile(file, e.data)) {
            ctx.Error(at + ": cannot read '" + file.string() + "'");
            return false;
        }
    } else if (a.contains("text")) {
        if (!a["text"].is_string()) {
            ctx.Error(at + ": \"text\" must be a string");
            return false;
        }
        const std::string t = a["text"].get<std::string>();
        e.data.assign(t.begin(), t.end());
    } else {
        // The value is stored as JSON text, so a string given as "data" keeps its quotes, whereas
        // "text" stores the bare characters.
        const std::string t = a["data"].dump();
        e.data.assign(t.begin(), t.end());
    }
    // An explicit type wins, then the scene type, then the file extension, then plain text.
    // Content from "data" has no default, so outside a scene it needs a "type".
    if (a.contains("type")) {
        if (!a["type"].is_string()) {
            ctx.Error(at + ": \"type\" must be a type name");
            return false;
        }
        e.type = a["type"].get<std::string>();
    } else if (scene) {
        e.type = "OvraEngine.SceneAsset";
    } else if (!file.empty()) {
        e.type = TypeFromExtension(file);
    } else if (a.contains("text")) {
        e.type = "OvraEngine.TextAsset";
    }
    if (e.type.empty()) {
        ctx.Error(at + ": no \"type\" given and none follows from the file name");
        return false;
    }
    if (a.contains("meta")) {
        if (!a["meta"].is_object()) {
            ctx.Error(at + ": \"meta\" must be an object");
            return false;
        }
        e.meta = a["meta"].dump();
    }
    // The position is taken before the push because sub-assets name their parent by index. From
    // the push on, e is moved from and must not be read.
    const int index = static_cast<int>(entries.size());
    entries.push_back(std::move(e));
    if (a.contains("sub_assets")) {
        // Only a main asset, with parent -1, may have sub-assets, so nesting stops at one level.
        if (parent >= 0 || !a["sub_assets"].is_array()) {
            ctx.Error(at + ": \"sub_assets\" is a list on a main asset");
            return false;
        }
        // Sub-assets inherit the compression of their parent unless they set their own. It is read
        // through the index and passed by value, because the pushes inside the call can reallocate
        // the vector. On failure, entries already added stay in the list, and the caller drops the
        // whole bundle.
        for (const auto& s : a["sub_assets"])
            if (!AddAsset(s, at, index, entries[index].compression, entries, ctx)) return false;
    }
    return true;
}

bool WriteOut(const fs::path& path, uint64_t offset, const std::vector<uint8_t>& bytes, Ctx& ctx) {
    std::error_code ec;
    // An error from creating the directories is not checked here; it shows when the file cannot be
    // opened.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        ctx.Error("cannot write '" + path.string() + "'");
        return false;
    }
    // The prefix is zeros: readers skip it by the configured offset.
    std::vector<char> prefix(static_cast<size_t>(offset), 0);
    out.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk, for example, shows in the stream state only
    // after this. The check has to follow the close.
    out.close();
    if (!out) {
        ctx.Error("cannot write '" + path.string() + "'");
        return false;
    }
    ctx.result->written.push_back(path);
    return true;
}

}  // namespace

// The name is joined to the output directory as a single component, so separators, colons and NUL
// are refused. The last test also refuses two dots in a row inside a name: "a..b" fails, "a.b"
// passes.
bool IsSafeBundleName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
    return name.find("..") == std::string::npos;
}

// A mistake in the settings for the whole run returns at once. A mistake in one bundle skips only
// that bundle, so a single run can report the problems of several.
BuildResult BuildBundles(const Json& d, const fs::path& base, const BuildOptions& options) {
    BuildResult result;
    Ctx ctx{base, &result};
    if (!d.is_object() || !d.contains("bundles") || !d["bundles"].is_object()) {
        ctx.Error("the description needs a \"bundles\" object");
        return result;
    }
    // The directory from the options comes first, then "output" taken relative to base, then base
    // itself.
    fs::path out_dir = options.out_dir;
    if (out_dir.empty()) {
        if (d.contains("output") && d["output"].is_string())
            out_dir = base / d["output"].get<std::string>();
        else
            out_dir = base;
    }
    uint64_t offset = options.offset;
    // A separate flag tells an explicit offset of 0 from one that was not given. The upper limit
    // itself, 1073741824, is still accepted.
    if (!options.has_offset && d.contains("offset")) {
        if (!d["offset"].is_number_unsigned() || d["offset"].get<uint64_t>() > (uint64_t(1) << 30)) {
            ctx.Error("\"offset\" must be a small non-negative integer");
            return result;
        }
        offset = d["offset"].get<uint64_t>();
    }
    // The key never sits in the description itself: it names an environment variable.
    std::string key = options.key;
    // A key from the options wins, and "key_env" is then not looked at. A variable that is set but
    // empty counts as missing.
    if (key.empty() && d.contains("key_env")) {
        if (!d["key_env"].is_string()) {
            ctx.Error("\"key_env\" must name an environment variable");
            return result;
        }
        const char* v = std::getenv(d["key_env"].get<std::string>().c_str());
        if (!v || !*v) {
            ctx.Error("the environment variable '" + d["key_env"].get<std::string>() + "' holding the key is not set");
            return result;
        }
        key = v;
    }
    // Refused even when a key has already come from elsewhere; the message leaves out the value.
    if (d.contains("key")) {
        ctx.Error("keys are not written into descriptions; use \"key_env\" or --key-file");
        return result;
    }
    Compression default_comp = Compression::None;
    if (d.contains("compression")) default_comp = d["compression"] == "lz4" ? Compression::Lz4 : Compression::None;

    OvraEngine::AssetBundleManifest manifest;
    for (const auto& [name, b] : d["bundles"].items()) {
        if (!IsSafeBundleName(name)) {
            ctx.Error("bundle name '" + name + "' is not a plain file name");
            continue;
        }
        if (!b.is_object()) {
            ctx.Error("bundle '" + name + "' must be an object");
            continue;
        }
        // The nearest setting wins: asset, then bundle, then the whole description.
        Compression comp = default_comp;
        if (b.contains("compression")) comp = b["compression"] == "lz4" ? Compression::Lz4 : Compression::None;
        std::vector<EntrySource> entries;
        bool ok = true;
        if (b.contains("assets")) {
            if (!b["assets"].is_array()) {
                ctx.Error("bundle '" + name + "': \"assets\" must be a list");
                continue;
            }
            // AddAsset stands before ok so that it runs even after an earlier asset failed, and
            // each broken asset is reported. The other way round, the short circuit would stop
            // checking at the first failure.
            for (const auto& a : b["assets"]) ok = AddAsset(a, "bundle '" + name + "'", -1, comp, entries, ctx) && ok;
        }
        std::vector<std::string> deps;
        if (b.contains("dependencies")) {
            if (!b["dependencies"].is_array()) {
                ctx.Error("bundle '" + name + "': \"dependencies\" must be a list");
                continue;
            }
            for (const auto& dep : b["dependencies"]) {
                // A dependency has to be a key of the same "bundles" object, listed before or
                // after this bundle. A bad one marks the bundle as failed, but the remaining ones
                // are still checked.
                if (!dep.is_string() || !d["bundles"].contains(dep.get<std::string>())) {
                    ctx.Error("bundle '" + name + "': dependency " + dep.dump() + " is not a bundle of the description");
                    ok = false;
                    continue;
                }
                deps.push_back(dep.get<std::string>());
            }
        }
        // One bad asset or dependency keeps the whole bundle off the disk and out of the manifest.
        if (!ok) continue;
        std::vector<uint8_t> bytes;
        std::string error;
        if (!OvraEngine::bundle::WriteBundle(name, entries, key, bytes, &error)) {
            ctx.Error("bundle '" + name + "': " + error);
            continue;
        }
        std::ostringstream hash;
        // The checksum covers the bundle bytes without the zero prefix, so changing the offset
        // leaves it the same. The hex text is not padded: 0x0000ab12 becomes "ab12".
        hash << std::hex << OvraEngine::bundle::Crc32(bytes.data(), bytes.size());
        manifest.SetBundle(name, deps, hash.str());
        // The return value can be ignored, because WriteOut records its own failure in the shared
        // result.
        WriteOut(out_dir / name, offset, bytes, ctx);
    }
    // The manifest is written as a bundle named after the platform, with the same key and offset
    // as the others. It is attempted even if some bundles failed and then lacks those that were
    // skipped.
    if (d.contains("platform")) {
        if (!d["platform"].is_string() || !IsSafeBundleName(d["platform"].get<std::string>())) {
            ctx.Error("\"platform\" must be a plain bundle name");
        } else {
            const std::string platform = d["platform"].get<std::string>();
            EntrySource m;
            m.name = "AssetBundleManifest";
            m.type = "OvraEngine.AssetBundleManifest";
            const std::string text = manifest.ToJson();
            m.data.assign(text.begin(), text.end());
            std::vector<uint8_t> bytes;
            std::string error;
            if (!OvraEngine::bundle::WriteBundle(platform, {m}, key, bytes, &error))
                ctx.Error("manifest bundle: " + error);
            else
                WriteOut(out_dir / platform, offset, bytes, ctx);
        }
    }
    // Files may have been written although ok is false, so callers should check ok and not just
    // the written list.
    result.ok = result.errors.empty();
    return result;
}

BuildResult BuildBundlesFromFile(const fs::path& description, const BuildOptions& options) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(description, bytes)) {
        BuildResult r;
        r.errors.push_back("cannot read the build description '" + description.string() + "'");
        return r;
    }
    // The last argument turns parse exceptions off; bad input comes back as a discarded value,
    // tested next.
    Json d = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (d.is_discarded()) {
        BuildResult r;
        r.errors.push_back("the build description '" + description.string() + "' is not valid JSON");
        return r;
    }
    // Relative paths in the description are resolved from the folder that holds it, not from the
    // working directory.
    return BuildBundles(d, description.parent_path(), options);
}

}  // namespace ovra::tools
