// Bundle sets: one folder of bundle files with its index files (version, bundle list, subset
// map, state file, dependency manifest), and the constants, folders and masking they use.
//
// File formats (all integers little-endian; docs/bundle-index-files.md has the byte layout):
//   "_AssetBundleSetVersion.txt"  text, three lines: version, MD5 of the stored set file, time
//   "_AssetBundleSet.txt"         records: name, md5, [hash name], int32 size (masked by use_mask)
//   "_AssetBundleSubset.txt"      binary when masked, text lines otherwise
//   "_AssetBundleState.txt"       int32 count, then (varint-length name, int32 state) records;
//                                 updated in place by SetState
//   "_AssetBundleInnerMD5.txt"    the shipped set's md5 at the last refresh (external folder)
//
// Names and hash names read from index files become file paths: a name with "..", a leading
// "/" or a backslash is refused with an error when it would reach the file system, so no read,
// delete or move leaves the set's folder.
//
// Main thread only. Missing index files are logged and leave the set as it was; other I/O
// failures throw std::runtime_error to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/assets/stream.h"
#include "engine/core/object.h"

namespace OvraEngine {
class AssetBundle;
class AssetBundleManifest;
}  // namespace OvraEngine

namespace ovra::AssetBundles {

// Folders, file names and script-settable lists of the bundle layer. The folder properties
// end with a slash.
class AssetBundleConst {
public:
    static constexpr const char* build_path = "AssetBundles";
    static constexpr const char* export_path = "AssetBundlesExport";
    static constexpr const char* set_filename = "_AssetBundleSet.txt";
    static constexpr const char* state_filename = "_AssetBundleState.txt";
    static constexpr const char* subset_filename = "_AssetBundleSubset.txt";
    static constexpr const char* set_version_filename = "_AssetBundleSetVersion.txt";
    static constexpr const char* inner_md5_filename = "_AssetBundleInnerMD5.txt";
    static constexpr const char* app_version_filename = "_AppVersion.txt";
    static constexpr const char* subset_rule_path = "Assets/EditorData/AssetBundleSubset/";
    static constexpr const char* subset_app_name = "10_app";
    static constexpr const char* subset_all_name = "99_all";
    static constexpr const char* asset_delivery_path = "AssetBundles/AssetDelivery";
    static constexpr const char* asset_delivery_pack_name = "asset_pack";
    static constexpr const char* asset_delivery_pack_folder = "Android";
    static constexpr bool encrypt = false;

    // Settable by the scripts.
    static std::string lang_abname;                                         // "language."
    static std::vector<std::pair<std::string, std::string>> depend_lang_dict;  // in order
    static std::vector<std::string> builtin_white_list;
    static std::vector<std::string> builtin_black_list;

    // Editor-only modes; no effect in the player.
    static int32_t simulation_mode;      // -1
    static int32_t async_map_mode;       // -1
    static constexpr const char* simulation_mode_key = "AssetBundleSimulationMode";
    static constexpr const char* async_map_mode_key = "AssetBundleAsyncMapMode";

    // The shipped folder: on this platform the plain streaming-assets folder + "/" + platform
    // name + "/" (no package URL).
    static std::string inner_path();
    static std::string external_path();  // persistent data path + "/" + platform + "/"
    static std::string download_path();  // persistent data path + "/download/"
    // "Linux" here; "OSX", "Windows", "iOS", "Android", "WebGL" elsewhere; none otherwise.
    static std::optional<std::string> GetPlatformName();
    // Back to the defaults above (tests; a restart does not reset them).
    static void ResetSettable();
};

// One bundle of a set.
struct AssetBundleInfo {
    std::string name_;
    std::string md5_;
    std::optional<std::string> hash_name_;
    int32_t size_ = 0;
    int64_t offset_ = 0;
    int32_t state_ = -1;
    int64_t state_point_ = -1;  // offset of this bundle's int32 state in the state file, or -1
};

struct SubsetInfo {
    std::string name_;
    std::set<std::string> depends_;
    std::set<std::string> ab_names_;
};

// The file stream that masks what it writes and unmasks what it reads: a one-byte mask combined
// by exclusive-or, so masking and unmasking are the same operation. The mask byte is a setting
// (default kDefaultMask) that must match the one the build tools used.
class ABFileStream : public OvraEngine::FileStream {
public:
    static constexpr uint8_t kDefaultMask = 0xA7;

    using OvraEngine::FileStream::FileStream;
    // Unmasks exactly the bytes delivered, buffer[offset, offset + result).
    int Read(uint8_t* buffer, int offset, int count) override;
    // Masks a copy of buffer[offset, offset + count); the caller's array is untouched.
    bool Write(const uint8_t* buffer, int offset, int count) override;

    // In place; answer the same array.
    static std::string& Encrypt(std::string& bytes);
    static std::string& Decrypt(std::string& bytes);

    static uint8_t Mask();
    static void SetMask(uint8_t mask);
    // A mask setting as given in the environment: decimal ("167") or hex ("0xA7"), 0-255.
    static std::optional<uint8_t> ParseMask(std::string_view text);
};

// An engine Object so that script userdata can hold it by weak handle: a set dropped by the
// manager reads as destroyed to the scripts instead of dangling.
class AssetBundleSet : public OvraEngine::Object {
public:
    explicit AssetBundleSet(std::string path, bool use_hash_name = false);
    ~AssetBundleSet();
    AssetBundleSet(const AssetBundleSet&) = delete;
    AssetBundleSet& operator=(const AssetBundleSet&) = delete;

    std::string path_;
    int32_t svn_version_ = 0;
    std::optional<std::string> md5_;
    std::optional<std::string> time_;
    // Loaded manifest of this folder (kept when its bundle is unloaded), or null.
    std::shared_ptr<OvraEngine::AssetBundleManifest> manifest_;
    std::map<std::string, AssetBundleInfo> list_;
    std::map<std::string, SubsetInfo> subset_map_;
    std::unique_ptr<OvraEngine::FileStream> state_writer_;
    bool use_hash_name_ = false;
    bool use_ab_name_ = false;
    bool is_zip_ = false;
    std::string zip_path_;

    // ---- index files -------------------------------------------------------------------
    bool ReadVersion();
    // An empty override_path means path_. Writes the MD5 of the set file of path_; throws
    // std::runtime_error (and writes nothing) when that file cannot be read.
    void WriteVersion(const std::string& override_path = {});
    void ReadSet();
    void WriteSet(const std::string& override_path = {});
    void ReadSubset();
    void WriteSubset(const std::string& override_path = {});
    void ReadState();
    // Writing the own file (override_path empty or path_) renews every bundle's state point;
    // writing into another folder leaves them pointing into the own file.
    void WriteState(const std::string& override_path = {});
    void SetState(const std::string& ab_name, int32_t state, bool save_to_file);
    void CloseStateWriter();

    // ---- bundles -----------------------------------------------------------------------
    // Platform none: the current platform name.
    void ReadManifest(const std::optional<std::string>& platform = std::nullopt);
    void ReadZipHead() { is_zip_ = false; }
    // Opens one bundle file of this folder; null (with an error) when it cannot. A masked
    // bundle owns its ABFileStream.
    OvraEngine::AssetBundle* LoadAssetBundle(const std::string& ab_name);
    // The file a bundle is opened from (path rule of the folder); none for an unsafe name.
    std::optional<std::string> GetBundlePath(const std::string& ab_name) const;

    void Add(const std::string& ab_name, const std::string& md5, int32_t size, const std::optional<std::string>& hash_name);
    void Add(const std::string& ab_name, const std::string& md5, int32_t size, int32_t status);
    std::string GetMD5(const std::string& ab_name) const;  // "" when not listed
    int32_t GetSize(const std::string& ab_name) const;     // 0 when not listed
    int32_t GetState(const std::string& ab_name) const;    // 0 when not listed

    // The reader of every index file: "://" locations through the web fetcher, plain files
    // otherwise; none (with "_ReadFile fail:..." logged) on failure.
    static std::optional<std::string> ReadFileBytes(const std::string& path);

    // Pure codecs of the index files, shared with the build tools and the fuzz targets. The
    // readers stop quietly at the end of the data, keeping every complete record.
    static std::string EncodeSet(const std::map<std::string, AssetBundleInfo>& list, bool use_hash_name);
    static std::map<std::string, AssetBundleInfo> DecodeSet(std::string_view bytes, bool use_hash_name);
    static std::string EncodeSubset(const std::map<std::string, SubsetInfo>& map, bool masked_form);
    static std::map<std::string, SubsetInfo> DecodeSubset(std::string_view bytes, bool masked_form);
    // Encoded state file, and each bundle's state offset in it.
    static std::string EncodeState(const std::map<std::string, AssetBundleInfo>& list,
                                   std::map<std::string, int64_t>* offsets = nullptr);
    // (name, state, offset of the state) records, in file order.
    struct StateRecord {
        std::string name;
        int32_t state = 0;
        int64_t offset = 0;
    };
    static std::vector<StateRecord> DecodeState(std::string_view bytes);
    // The same records without copying them: the name views point into `bytes`.
    static void VisitState(std::string_view bytes,
                           const std::function<void(std::string_view name, int32_t state, int64_t offset)>& visit);
    // Version, md5, time; none when the first line is not a decimal int32.
    struct Version {
        int32_t version = 0;
        std::optional<std::string> md5;
        std::optional<std::string> time;
    };
    static std::optional<Version> DecodeVersion(std::string_view bytes);
    static std::string EncodeVersion(int32_t version, const std::string& md5_upper_hex, const std::string& time);

    // True for a name that may become part of a path inside the set's folder.
    static bool IsSafeName(std::string_view name);

    // Writes a whole file so that readers see the old or the new bytes, never a part: through
    // TempPathFor(path) in the same folder, every write, flush and close checked, then renamed
    // over path. Masked: the bytes as ABFileStream would write them. Throws std::runtime_error
    // (and leaves path as it was) on any failure.
    static void WriteFileAtomically(const std::string& path, std::string_view bytes, bool masked);
    static std::string TempPathFor(const std::string& path);

private:
    // End of the last counted record of the state file and the number of such records, where
    // SetState appends; state_end_ < 0 until first needed.
    void FindStateEnd(const std::string& file);
    int64_t state_end_ = -1;
    int32_t state_count_ = 0;
};

}  // namespace ovra::AssetBundles
