/*
 * Keeps three indexes of asset bundles (shipped, persistent and download), brings the last two up
 * to date at start-up, and opens bundles to load assets and scenes from them. All state is static:
 * Initialize builds the indexes, and a bundle opens only once a subset that lists it has been
 * added. A load maps the name to its language variant, opens the bundle and its dependencies
 * through one cache of names, then asks the bundle for the asset. Asynchronous loads are queued,
 * and Update moves the finished ones out, runs their callbacks and starts any requested unload of
 * unused assets.
 */
#include "framework/resources/asset_bundle_manager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/manifest.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/sprite.h"
#include "framework/entry/game_entry.h"
#include "framework/event/game_event.h"
#include "framework/resources/sdk_info.h"
#include "framework/utils/native_app_utils.h"

namespace ovra::AssetBundles {

namespace fs = std::filesystem;
using OvraEngine::AssetBundle;
using OvraEngine::Format;

// The three sets are null until Initialize and again after ClearAll. They are filled in this
// order, because the external index is refreshed from the inner one and the download index from
// the external one.
std::unique_ptr<AssetBundleSet> AssetBundleManager::sInnerSet;
std::unique_ptr<AssetBundleSet> AssetBundleManager::sExternalSet;
std::unique_ptr<AssetBundleSet> AssetBundleManager::sDownloadSet;
// Keyed by the name after variant remapping. A null reference is a real entry: the name was asked
// for while no valid subset listed it, or its open gave nothing. Lookups answer null for it
// without another try until AddValidSubset reopens it.
std::map<std::string, OvraEngine::WeakRef<AssetBundle>> AssetBundleManager::_sABDict;
// Loads that have started but were not yet seen finished; Update polls them. While this list has
// entries, a requested unload of unused assets waits.
std::list<std::shared_ptr<ABLoadOptBase>> AssetBundleManager::_sLoadingOpts;
std::vector<std::shared_ptr<ABLoadOptBase>> AssetBundleManager::_sLoadOKList;
std::set<std::string> AssetBundleManager::valid_subsets;
// Counts how many valid subsets list each bundle, so a bundle shared by two subsets has one entry
// with both counted. A name missing here is not opened.
NameCountMap AssetBundleManager::valid_bundles;
// An unload goes through two stages: the flag means requested but not started, the handle means
// running. Update moves it from one to the other and drops the handle when it is done.
bool AssetBundleManager::_need_unload = false;
std::shared_ptr<OvraEngine::AsyncOperation> AssetBundleManager::_unload_handle;
// Any value above 0 makes RequestAtlas ask for the "_pack_low" asset in place of "_pack".
int32_t AssetBundleManager::atlas_variant = 0;
std::string AssetBundleManager::lang_variant = "chs";
bool AssetBundleManager::use_hash_name = false;
bool AssetBundleManager::use_hash_path = false;
uint32_t AssetBundleManager::ab_offet = 0;
bool AssetBundleManager::res_encrypt = false;
std::string AssetBundleManager::res_encrypt_key;
std::vector<std::shared_ptr<OvraEngine::SpriteAtlas>> AssetBundleManager::atlas_refs;
// The handles served by the last Update. They are kept until the next one, so the raw handle
// pointer passed in the resource event outlives the call that sent it.
std::vector<std::shared_ptr<ABLoadOptBase>> AssetBundleManager::_sServedOpts;
// Bundle name to the listed md5 its external file was last found to match. A changed listing no
// longer equals the stored text, so the file is hashed again; a replaced file needs its entry
// erased by hand.
std::map<std::string, std::string> AssetBundleManager::_sVerifiedExternal;
// Zero means that no atlas handler is registered yet.
int AssetBundleManager::_atlas_request_id = 0;

namespace {

// A function-local static is built on first use, so the prefix can be set or read from another
// file's static initialisation, whatever order the files are initialised in.
std::string& KeyPrefixStorage() {
    static std::string prefix = AssetBundleManager::kDefaultKeyPrefix;
    return prefix;
}

const char* BoolText(bool v) { return v ? "True" : "False"; }

bool EndsWith(const std::string& s, const std::string& suffix) {
    // The size test comes first because the subtraction is unsigned and would wrap for a suffix
    // longer than the string.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Lower(std::string s) {
    // The cast to unsigned char is required: tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    // An empty search text matches at every position, so the loop below would never run out of
    // matches.
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Continues after the inserted text. Replacing "_pack" by "_pack_low" would otherwise find
        // the "_pack" it has just written and never end.
        pos += to.size();
    }
}

void ReadSdkInfo() {
    const std::optional<SdkInfo> info = SdkInfo::ReadIfPresent();
    // With no SDK info the settings keep their present values: the defaults on a first start, the
    // earlier ones on a Reload.
    if (!info) return;
    AssetBundleManager::use_hash_name = info->use_hash_name;
    AssetBundleManager::use_hash_path = info->use_hash_path;
    AssetBundleManager::ab_offet = info->ab_offset;
    AssetBundleManager::res_encrypt = info->use_mask;
    AssetBundleManager::res_encrypt_key = info->mask_key;
}

void CreateFolder(const std::string& path) {
    // The error code only stands for real failures; a folder that exists already is no error, so
    // callers may ask for the same folder repeatedly.
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) throw std::runtime_error("cannot create folder " + path + ": " + ec.message());
}

void CopyManifestBundle(const AssetBundleSet& inner, const std::string& external_path) {
    // The manifest bundle is named after the platform. With hashed names, its file name has to be
    // looked up in the inner list, as the plain name does not exist on disk. The early returns
    // below only log, so the refresh goes on; Initialize later checks the external manifest
    // against its listed md5 and falls back to the inner one.
    const std::string platform = AssetBundleConst::GetPlatformName().value_or("");
    std::string file_name = platform;
    if (AssetBundleManager::use_hash_name) {
        auto it = inner.list_.find(platform);
        if (it == inner.list_.end() || !it->second.hash_name_) {
            AssetBundleManager::Log(AssetBundleManager::LogType::Error,
                                    "AssetBundleManager refresh: the manifest bundle " + platform +
                                        " is not listed in the inner set");
            return;
        }
        file_name = it->second.hash_name_->str();
    }
    if (file_name.empty() || !AssetBundleSet::IsSafeName(file_name)) {
        AssetBundleManager::Log(AssetBundleManager::LogType::Error,
                                "AssetBundleManager refresh: unsafe manifest bundle name: " + file_name);
        return;
    }
    const std::string source = AssetBundleManager::GetABPath(inner.path_, file_name);
    const std::string target = AssetBundleManager::GetABPath(external_path, file_name);
    CreateFolder(fs::path(target).parent_path().string());
    // A source with a scheme is not a plain file path, so std::filesystem cannot copy it. It is
    // read whole into memory and written from there.
    if (source.find("://") != std::string::npos) {
        std::string error;
        std::optional<std::string> got = NativeAppUtils::ReadBinaryFileWithError(source, error);
        if (!got) {
            AssetBundleManager::Log(AssetBundleManager::LogType::Error, "_ReadFile error:" + error + ":" + source);
            return;
        }
        AssetBundleSet::WriteFileAtomically(target, *got, false);
        return;
    }
    if (!NativeAppUtils::IsFileExists(source)) {
        AssetBundleManager::Log(AssetBundleManager::LogType::Error,
                                "AssetBundleManager refresh: cannot copy " + source + ": no such file");
        return;
    }
    // A copy that cannot be made whole is a failed refresh (the marker must not commit it), and
    // readers of the target see the old copy or the new one, never a part.
    const std::string temp = AssetBundleSet::TempPathFor(target);
    std::error_code ec;
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    // A file_size that fails returns the largest possible value, so one failure makes the sizes
    // differ. The last test keeps an error already set and turns a mere difference into io_error;
    // if both calls fail, the sizes are equal but the error stays set. Every case ends in the
    // clean-up below.
    if (!ec && fs::file_size(temp, ec) != fs::file_size(source, ec) && !ec) ec = std::make_error_code(std::errc::io_error);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(temp, ignore);
        throw std::runtime_error("AssetBundleManager refresh: cannot copy " + source + " to " + target + ": " +
                                 ec.message());
    }
}

// The refresh marker's text, empty when there is no such file. A regular file that opens is read
// with four system calls; anything else goes the general way (the same answers and errors).
std::string ReadMarker(const std::string& path) {
    auto general = [&path] {
        return NativeAppUtils::IsFileExists(path) ? NativeAppUtils::ReadFile(path) : std::string();
    };
    if (path.find("://") != std::string::npos) return general();
    // O_NONBLOCK keeps the open from hanging when the path names a pipe with no writer; such a
    // file is then turned away by the S_ISREG test.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Both codes mean there is no such file, which is the normal case on a first start, so the
        // answer is an empty marker and not an error.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return general();
    }
    struct stat st {};
    std::string text;
    bool read_whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (read_whole) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (read_whole && got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            // A short read just moves the offset on, and an interrupted one is repeated. End of
            // file before the expected size means the file shrank, so the text is given up and
            // read the general way.
            if (n > 0)
                got += static_cast<size_t>(n);
            else if (n == 0 || errno != EINTR)
                read_whole = false;
        }
        // Whole only when the size held: one more byte means the file grew meanwhile.
        char more;
        if (read_whole) {
            ssize_t n;
            while ((n = ::read(fd, &more, 1)) < 0 && errno == EINTR) {
            }
            // Zero is end of file, the only result that proves the size from fstat still held. A
            // further byte or a read error sends the caller to the general path.
            read_whole = n == 0;
        }
    }
    ::close(fd);
    if (read_whole) return text;
    return general();
}

// Writes every index file of `from` into `folder`, in the refresh order.
void WriteIndexInto(AssetBundleSet& from, const std::string& folder) {
    // A write that fails throws, so the remaining files are not written and Initialize never
    // reaches the marker; the next start then sees the old marker and repeats the work.
    from.WriteState(folder);
    from.WriteSubset(folder);
    from.WriteSet(folder);
    from.WriteVersion(folder);
}

// Replaces `target` by `source` so that readers see either the old or the new file, never none.
void ReplaceFileAtomically(const std::string& source, const std::string& target) {
    std::error_code ec;
    // Within one file system the rename replaces the target in a single step and also removes the
    // source. Only a cross-device failure has a second way; any other error throws with the source
    // still in place.
    fs::rename(source, target, ec);
    if (!ec) return;
    if (ec != std::errc::cross_device_link)
        throw std::runtime_error("UpdateAssetBundle cannot move " + source + " to " + target + ": " + ec.message());
    // Another file system: copy beside the target first, then rename over it.
    const std::string temp = target + ".updating";
    ec.clear();
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(temp, ignore);
        throw std::runtime_error("UpdateAssetBundle cannot move " + source + " to " + target + ": " + ec.message());
    }
    // The target is already complete here, so a source that cannot be removed is left behind
    // without an error.
    fs::remove(source, ec);
}

}  // namespace

const std::string& AssetBundleManager::KeyPrefix() { return KeyPrefixStorage(); }
// Initialize joins the prefix to the mask key, so a prefix set afterwards does not reach the
// decrypt key until Initialize runs again.
void AssetBundleManager::SetKeyPrefix(std::string prefix) { KeyPrefixStorage() = std::move(prefix); }

void AssetBundleManager::Log(LogType type, const std::string& text) {
    switch (type) {
        case LogType::Debug:
            // Debug text is dropped here and never reaches the engine log.
            break;
        case LogType::Info:
            OvraEngine::Debug::Log(text);
            break;
        case LogType::Warning:
            OvraEngine::Debug::LogWarning(text);
            break;
        case LogType::Error:
            OvraEngine::Debug::LogError(text);
            break;
    }
}

// ---- start-up ------------------------------------------------------------------------------

void AssetBundleManager::Initialize() {
    // Comes first because the hash-name setting is passed to the constructor of each set below,
    // and GetABPath depends on the hash-path setting.
    ReadSdkInfo();
    if (!res_encrypt_key.empty()) AssetBundle::SetAssetBundleDecryptKey(KeyPrefix() + res_encrypt_key);
    Log(LogType::Info, std::string("AssetBundleManager Initialize start:") + BoolText(use_hash_name));

    // Initialize runs again on Reload, so the earlier handler is removed first; otherwise each
    // atlas request would be answered twice.
    if (_atlas_request_id) OvraEngine::SpriteAtlasManager::RemoveAtlasRequested(_atlas_request_id);
    _atlas_request_id = OvraEngine::SpriteAtlasManager::AddAtlasRequested(
        [](const std::string& tag, OvraEngine::SpriteAtlasManager::AtlasCallback cb) { RequestAtlas(tag, std::move(cb)); });

    sInnerSet = std::make_unique<AssetBundleSet>(AssetBundleConst::inner_path(), use_hash_name);
    const bool inner_version_ok = sInnerSet->ReadVersion();
    Log(LogType::Info, "AssetBundleManager inner:" + std::to_string(sInnerSet->svn_version_) + ":" + sInnerSet->path_);
    const bool inner_set_ok = sInnerSet->ReadSet();
    const bool inner_subset_ok = sInnerSet->ReadSubset();
    sInnerSet->ReadManifest();
    // Only an index whose every file was read may be copied over another folder's: a missing
    // subset map would be written as an empty one, and "10_app" would fail on every later start.
    const bool inner_ok = inner_version_ok && inner_set_ok && inner_subset_ok;
    const std::string inner_md5 = sInnerSet->md5_.value_or("");

    const std::string external_path = AssetBundleConst::external_path();
    CreateFolder(external_path);
    // The marker holds the inner md5 of the last refresh that was carried through. Comparing it
    // with the present inner md5 tells whether the shipped content changed since then.
    const std::string marker_path = external_path + AssetBundleConst::inner_md5_filename;
    const std::string marker = ReadMarker(marker_path);

    sExternalSet = std::make_unique<AssetBundleSet>(external_path, use_hash_name);
    // A version file read for the refresh decision and not rewritten since is the one the
    // external set reads next: read once. One that could not be read is read again (and logged
    // again), as the steps read it twice.
    bool external_version_ok = false;
    // There are two grounds for a refresh: the marker differs, or the external version is
    // unreadable or older than the shipped one. With equal markers, external version 100 and inner
    // version 120, the index is still rewritten; with external 130 it is kept.
    bool refresh_external = marker != inner_md5;
    if (!refresh_external) {
        external_version_ok = sExternalSet->ReadVersion();
        refresh_external = !external_version_ok || sExternalSet->svn_version_ < sInnerSet->svn_version_;
    }
    if (refresh_external && inner_ok) {
        Log(LogType::Info, "AssetBundleManager refresh External:" + marker + ":" + inner_md5);
        WriteIndexInto(*sInnerSet, external_path);
        CopyManifestBundle(*sInnerSet, external_path);
        // The version file was just rewritten, so the value read for the decision is stale and has
        // to be read again.
        external_version_ok = false;
    } else if (refresh_external) {
        Log(LogType::Error, "AssetBundleManager refresh External skipped: the inner index could not be read: " +
                                sInnerSet->path_);
    }

    if (!external_version_ok) external_version_ok = sExternalSet->ReadVersion();
    Log(LogType::Info,
        "AssetBundleManager external:" + std::to_string(sExternalSet->svn_version_) + ":" + sExternalSet->path_);
    // The persistent list and subset map are mostly the shipped ones: equal records share the
    // shipped bytes.
    const bool external_set_ok = sExternalSet->ReadSet(sInnerSet.get());
    const bool external_subset_ok = sExternalSet->ReadSubset(sInnerSet.get());
    // The persistent manifest decides which bundles are opened with which: its bytes are checked
    // like every other persistent copy, and one that fails leaves the shipped manifest in use.
    const std::optional<std::string> platform = AssetBundleConst::GetPlatformName();
    // The check compares against the md5 in the external list, so it can only run after ReadSet.
    if (platform && _VerifyExternalCopy(*platform)) {
        sExternalSet->ReadManifest();
    } else {
        sExternalSet->manifest_.reset();
        Log(LogType::Error, "AssetBundleManager external manifest bundle not used, the inner manifest stays: " +
                                sExternalSet->path_ + platform.value_or(""));
    }
    sExternalSet->ReadState();
    const bool external_ok = external_version_ok && external_set_ok && external_subset_ok;

    const std::string download_path = AssetBundleConst::download_path();
    sDownloadSet = std::make_unique<AssetBundleSet>(download_path, use_hash_name);
    // Read once where nothing rewrote it in between, as the external version file above.
    bool download_version_ok = sDownloadSet->ReadVersion();
    // The marker read at the start is compared once more, so a changed package refreshes the
    // download index too. With equal markers only an unreadable download version does.
    const bool refresh_download = !download_version_ok || marker != inner_md5;
    if (refresh_download && external_ok && inner_ok) {
        CreateFolder(download_path);
        WriteIndexInto(*sExternalSet, download_path);
        // Last, and only after every write of the refresh succeeded (each throws otherwise): the
        // marker commits the refresh. Replaced whole, so a failed write keeps the old text.
        AssetBundleSet::WriteFileAtomically(marker_path, inner_md5, false);
        download_version_ok = false;
    } else if (refresh_download) {
        Log(LogType::Error, "AssetBundleManager refresh Download skipped: the index it copies could not be read: " +
                                (inner_ok ? sExternalSet->path_ : sInnerSet->path_));
    }
    if (!download_version_ok) sDownloadSet->ReadVersion();
    Log(LogType::Info,
        "AssetBundleManager download:" + std::to_string(sDownloadSet->svn_version_) + ":" + sDownloadSet->path_);
    sDownloadSet->ReadSet(sExternalSet.get());
    sDownloadSet->ReadSubset(sExternalSet.get());
    sDownloadSet->ReadState(sExternalSet.get());

    // The base subset is the only one added here. Bundles of other subsets stay closed until their
    // own AddValidSubset call, which also holds after a Reload.
    AddValidSubset(AssetBundleConst::subset_app_name);
}

// ---- per frame -----------------------------------------------------------------------------

void AssetBundleManager::Update() {
    // The handles served last time are released here, one whole Update after their callbacks ran.
    _sServedOpts.clear();
    for (auto it = _sLoadingOpts.begin(); it != _sLoadingOpts.end();) {
        // Finished handles are moved out before any callback runs, so callbacks that start loads
        // add to this list while nobody is walking it.
        if ((*it)->IsDone()) {
            _sLoadOKList.push_back(std::move(*it));
            it = _sLoadingOpts.erase(it);
        } else {
            ++it;
        }
    }

    std::exception_ptr first_failure;
    if (!_sLoadOKList.empty()) {
        // Taken out first: a callback may start loads or clear the manager.
        std::vector<std::shared_ptr<ABLoadOptBase>> done;
        done.swap(_sLoadOKList);
        GameEntry* entry = GameEntry::Instance();
        for (const auto& handle : done) {
            std::shared_ptr<OvraEngine::Object> asset;
            try {
                asset = handle->asset();
                if (handle->callback) handle->callback(asset);
            } catch (...) {
                // Every other finished handle is still served; the first failure goes on to the
                // frame loop afterwards.
                if (!first_failure) first_failure = std::current_exception();
            }
            // Sent even when the callback threw. The asset argument is nil if the load gave
            // nothing or if fetching the asset threw.
            if (entry && entry->is_inited) {
                GameEventMgr::GetInstance()->GenerateEvent(GameEventMgr::ET_Resource, lua::Value(),
                                                           EventParams{lua::Value(handle.get()), asset ? lua::Value(asset.get()) : lua::Value()});
            }
        }
        _sServedOpts = std::move(done);
    }

    if (_unload_handle && _unload_handle->isDone()) _unload_handle.reset();
    // Waits for an empty loading list, including loads that callbacks started just above. The flag
    // is cleared before the unload starts, so a request made later leads to a further unload.
    if (_need_unload && _sLoadingOpts.empty()) {
        _KeepAtlas();
        _need_unload = false;
        _unload_handle = OvraEngine::Resources::UnloadUnusedAssets();
    }
    // Thrown last, so that one bad callback does not keep the unload step from running.
    if (first_failure) std::rethrow_exception(first_failure);
}

void AssetBundleManager::ClearUnusedRes() {
    // Dropping the handle forgets an unload that is still running, so IsClearUnusedResOK turns
    // true only after a new one, started by a later Update, has finished.
    _need_unload = true;
    _unload_handle.reset();
}

// Only Update starts an unload and notices its end, so waiting on this without further Update
// calls never succeeds.
bool AssetBundleManager::IsClearUnusedResOK() { return !_need_unload && !_unload_handle; }

// ---- opening -------------------------------------------------------------------------------

std::string AssetBundleManager::_RemapVariantName(const std::string& ab_name) {
    // Brings a name to the form used as cache key. Anything after the last ".abd" is cut, then
    // names containing the language marker get the current variant. With variant "chs", such a
    // name ending in "x.abd.en" becomes "x.abd" and then "x.abd.chs", while a name without the
    // marker stays "x.abd".
    if (lang_variant.empty()) return ab_name;
    std::string name = ab_name;
    if (!EndsWith(name, ".abd")) {
        const size_t last = name.rfind(".abd");
        if (last != std::string::npos && last > 0) name.resize(last + 4);
    }
    if (name.find(AssetBundleConst::lang_abname) != std::string::npos && !EndsWith(name, lang_variant))
        name += "." + lang_variant;
    return name;
}

std::string AssetBundleManager::GetABPath(const std::string& path, const std::string& ab_name) {
    // The first two characters of the file name become a folder: "3fa9.abd" is found under
    // "3f/3fa9.abd". The path is joined without a separator, so it must already end in one.
    if (use_hash_path) return path + ab_name.substr(0, 2) + "/" + ab_name;
    return path + ab_name;
}

std::string AssetBundleManager::GetABMD5(const std::string& ab_name) {
    // The external listing wins whenever that set exists, even for a bundle that would be opened
    // from the inner set.
    if (sExternalSet) return sExternalSet->GetMD5(ab_name);
    if (sInnerSet) return sInnerSet->GetMD5(ab_name);
    return {};
}

AssetBundleSet* AssetBundleManager::_ChooseSet(const std::string& ab_name) {
    if (!sExternalSet) return sInnerSet.get();
    if (!sInnerSet) return sExternalSet.get();
    // The external copy is taken only when its md5 differs from the shipped one and its recorded
    // state is 2. An equal md5 means the same content, so the shipped file serves as well.
    if (sExternalSet->GetMD5(ab_name) != sInnerSet->GetMD5(ab_name) && sExternalSet->GetState(ab_name) == 2)
        return sExternalSet.get();
    return sInnerSet.get();
}

bool AssetBundleManager::_VerifyExternalCopy(const std::string& ab_name) {
    const std::string listed = sExternalSet->GetMD5(ab_name);
    auto known = _sVerifiedExternal.find(ab_name);
    // Hashing a whole file is slow, so a match is remembered and later opens skip it. Failures are
    // not remembered and are checked again each time.
    if (known != _sVerifiedExternal.end() && EqualsNoCase(known->second, listed)) return true;
    const std::optional<std::string> path = sExternalSet->GetBundlePath(ab_name);
    if (!path) return false;
    std::string actual;
    try {
        actual = NativeAppUtils::MD5File(*path);
    } catch (const std::exception& e) {
        Log(LogType::Error, "AssetBundleManager external copy of " + ab_name + " cannot be checked, using the inner copy: " +
                                e.what());
        return false;
    }
    // Letter case is ignored because the same md5 may be written in upper-case or lower-case hex.
    if (!EqualsNoCase(actual, listed)) {
        Log(LogType::Error, "AssetBundleManager external copy of " + ab_name + " does not match its md5 " + listed +
                                " (file " + actual + "), using the inner copy: " + *path);
        return false;
    }
    _sVerifiedExternal[ab_name] = listed;
    return true;
}

AssetBundle* AssetBundleManager::_OpenFromChosenSet(const std::string& ab_name) {
    AssetBundleSet* set = _ChooseSet(ab_name);
    // A persistent copy that fails its check falls back to the shipped one, so a damaged file does
    // not stop the load. With no inner set the result is null.
    if (set && set == sExternalSet.get() && !_VerifyExternalCopy(ab_name)) set = sInnerSet.get();
    return set ? set->LoadAssetBundle(ab_name) : nullptr;
}

void AssetBundleManager::_OpenDependencies(const std::string& ab_name) {
    AssetBundleSet* with_manifest = nullptr;
    // The external manifest takes precedence. Initialize resets it when its file failed the check,
    // and that is what lets the inner manifest through here.
    if (sExternalSet && sExternalSet->manifest_)
        with_manifest = sExternalSet.get();
    else if (sInnerSet && sInnerSet->manifest_)
        with_manifest = sInnerSet.get();
    if (!with_manifest) return;
    // Copied: opening a dependency may read another manifest.
    const std::shared_ptr<OvraEngine::AssetBundleManifest> manifest = with_manifest->manifest_;
    // Dependencies are listed by plain name, so each one is mapped to its variant first. The call
    // goes back through the cache and so follows their own dependencies as well.
    for (const std::string& dep : manifest->GetAllDependencies(ab_name)) _LoadAssetBundleCached(_RemapVariantName(dep));
}

AssetBundle* AssetBundleManager::_LoadAssetBundleCached(const std::string& ab_name) {
    auto found = _sABDict.find(ab_name);
    // Returns whatever is stored, null included. Since a name is entered before its dependencies
    // are followed, a bundle A needing B, which needs A again, finds A here and stops.
    if (found != _sABDict.end()) return found->second.Get();
    if (!valid_bundles.count(ab_name)) {
        // Leaves a placeholder, so that AddValidSubset knows the name was wanted and opens it once
        // a subset allows it.
        _sABDict.emplace(ab_name, nullptr);
        return nullptr;
    }
    AssetBundle* bundle = _OpenFromChosenSet(ab_name);
    // Entered before the dependencies, so a cycle ends here.
    _sABDict[ab_name] = OvraEngine::WeakRef<AssetBundle>(bundle);
    _OpenDependencies(ab_name);
    return bundle;
}

AssetBundle* AssetBundleManager::LoadAssetBundle(const std::string& ab_name) {
    // The name is used exactly as given; callers have to pass it through _RemapVariantName first,
    // or the same bundle could be cached under two names.
    if (!sInnerSet && !sExternalSet) {
        Log(LogType::Error, "Please Initialize MD5Set By calling AssetbundleManage.Initialize!!");
        return nullptr;
    }
    AssetBundle* bundle = _LoadAssetBundleCached(ab_name);
    if (!bundle) Log(LogType::Error, "LoadAssetBundle error: " + ab_name);
    return bundle;
}

// ---- loads ---------------------------------------------------------------------------------

namespace {

// Opens the (already remapped) bundle and runs `load` on it. A bundle that does not open, a load
// answering null while `none` names why, or an exception logs the operation's error; every
// failure answers null. A null `none` makes an empty result a quiet answer.
template <class Load>
auto LoadFromBundle(const char* operation, const std::string& name, const std::string& asset_name, const char* none,
                    Load load) -> decltype(load(std::declval<AssetBundle&>())) {
    std::string failure;
    try {
        if (AssetBundle* bundle = AssetBundleManager::LoadAssetBundle(name)) {
            // The result is tested as a boolean, so the callable has to return a pointer-like type
            // that can also be built from nullptr.
            if (auto result = load(*bundle)) return result;
            if (!none) return nullptr;
            failure = none;
        } else {
            failure = "the bundle could not be opened";
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    AssetBundleManager::Log(AssetBundleManager::LogType::Error,
                            Format("Can't Load {0} for AssetBundle {1} In {2}, Error:{3}", asset_name, name, operation,
                                   failure));
    return nullptr;
}

}  // namespace

std::shared_ptr<OvraEngine::Object> AssetBundleManager::LoadAssetSync(const std::string& ab_name,
                                                                      const std::string& asset_name,
                                                                      const OvraEngine::TypeInfo* asset_type) {
    return LoadFromBundle("LoadAssetSync", _RemapVariantName(ab_name), asset_name, "no such asset of that type",
                          [&](AssetBundle& bundle) { return bundle.LoadAsset(asset_name, asset_type); });
}

std::shared_ptr<OvraEngine::Object> AssetBundleManager::LoadSubAssetSync(const std::string& ab_name,
                                                                         const std::string& asset_name,
                                                                         const std::string& sub_asset_name,
                                                                         const OvraEngine::TypeInfo* asset_type) {
    // Sub-asset names are compared without regard to case, so the wanted name is lowered once,
    // outside the loop.
    const std::string sub = Lower(sub_asset_name);
    // No sub-asset of that name is an answer, not a failure.
    return LoadFromBundle("LoadSubAssetSync", _RemapVariantName(ab_name), asset_name, nullptr,
                          [&](AssetBundle& bundle) -> std::shared_ptr<OvraEngine::Object> {
                              for (const auto& asset : bundle.LoadAssetWithSubAssets(asset_name, asset_type))
                                  if (asset && Lower(asset->name()) == sub) return asset;
                              return nullptr;
                          });
}

std::shared_ptr<ABLoadOptBase> AssetBundleManager::LoadAssetAsync(const std::string& ab_name,
                                                                  const std::string& asset_name,
                                                                  const OvraEngine::TypeInfo* asset_type,
                                                                  ABLoadOptBase::Callback callback) {
    return LoadFromBundle("LoadAssetAsync", _RemapVariantName(ab_name), asset_name, "the load did not start",
                          [&](AssetBundle& bundle) -> std::shared_ptr<ABLoadOptBase> {
                              auto request = bundle.LoadAssetAsync(asset_name, asset_type);
                              if (!request) return nullptr;
                              auto handle = std::make_shared<ABLoadOptBase>(std::move(request), std::move(callback));
                              // Queued only after the request has started. Update polls the list
                              // and runs the callback, so callers get the handle back before their
                              // callback is called. Clearing or reloading the manager drops the
                              // entry, and the callback then never runs.
                              _sLoadingOpts.push_back(handle);
                              return handle;
                          });
}

std::shared_ptr<ABLoadOptBase> AssetBundleManager::LoadSubAssetAsync(const std::string& ab_name,
                                                                     const std::string& asset_name,
                                                                     const std::string& sub_asset_name,
                                                                     const OvraEngine::TypeInfo* asset_type,
                                                                     ABLoadOptBase::Callback callback) {
    return LoadFromBundle("LoadSubAssetAsync", _RemapVariantName(ab_name), asset_name, "the load did not start",
                          [&](AssetBundle& bundle) -> std::shared_ptr<ABLoadOptBase> {
                              auto request = bundle.LoadAssetWithSubAssetsAsync(asset_name, asset_type);
                              if (!request) return nullptr;
                              auto handle = std::make_shared<ABLoadSubAssetOpt>(
                                  std::move(request), Lower(sub_asset_name), asset_type, std::move(callback));
                              // Goes into the same queue as whole-asset loads; Update calls
                              // asset() on the handle through the base type, so it needs no
                              // special case for sub-assets.
                              _sLoadingOpts.push_back(handle);
                              return handle;
                          });
}

std::shared_ptr<ABLoadOptBase> AssetBundleManager::LoadSceneAsync(const std::string& ab_name,
                                                                  const std::string& scene_name, bool is_additive,
                                                                  ABLoadOptBase::Callback callback) {
    _KeepAtlas();
    const std::string name = _RemapVariantName(ab_name);
    std::string failure;
    try {
        // The bundle is opened first, with its dependencies, because the scene is then loaded by
        // name alone. A bundle that fails to open is logged there, and the scene load is still
        // tried.
        LoadAssetBundle(name);
        auto op = OvraEngine::SceneManager::LoadSceneAsync(
            scene_name, is_additive ? OvraEngine::LoadSceneMode::Additive : OvraEngine::LoadSceneMode::Single);
        if (op) {
            auto handle = std::make_shared<ABLoadOptBase>(std::move(op), std::move(callback));
            _sLoadingOpts.push_back(handle);
            return handle;
        }
        failure = "the scene load did not start";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    Log(LogType::Error, Format("Can't Load {0} for AssetBundle {1} In LoadSceneAsync, Error:{2}", scene_name, name, failure));
    return nullptr;
}

void AssetBundleManager::LoadSceneSync(const std::string& ab_name, const std::string& scene_name, bool is_additive) {
    // Both scene loads call _KeepAtlas before anything else, as Update does before it starts an
    // unload.
    _KeepAtlas();
    const std::string name = _RemapVariantName(ab_name);
    try {
        LoadAssetBundle(name);
        OvraEngine::SceneManager::LoadScene(
            scene_name, is_additive ? OvraEngine::LoadSceneMode::Additive : OvraEngine::LoadSceneMode::Single);
    } catch (const std::exception& e) {
        Log(LogType::Error, Format("Can't Load {0} for AssetBundle {1} In LoadSceneSync, Error:{2}", scene_name, name, e.what()));
    }
}

// ---- subsets -------------------------------------------------------------------------------

bool AssetBundleManager::IsSubsetValid(const std::string& subset_name) { return valid_subsets.count(subset_name) > 0; }

void AssetBundleManager::AddValidSubset(const std::string& subset_name) {
    // Adding a subset twice must not raise the bundle counts a second time.
    if (valid_subsets.count(subset_name)) return;
    const size_t count = sExternalSet ? sExternalSet->subset_map_.size() : 0;
    Log(LogType::Info, "AddValidSubset " + subset_name + " " + std::to_string(count));
    const SubsetInfo* subset = nullptr;
    // Subsets are looked up in the external index alone, so before Initialize every name ends in
    // the error below and stays invalid.
    if (sExternalSet) {
        auto it = sExternalSet->subset_map_.find(subset_name);
        if (it != sExternalSet->subset_map_.end()) subset = &it->second;
    }
    if (!subset) {
        Log(LogType::Error, "AddValidSubset error not find subset name = " + subset_name);
        return;
    }
    valid_subsets.insert(subset_name);
    valid_bundles.AddOneToEach(subset->ab_names_);

    // Collects the null entries that are now allowed, both placeholders and earlier opens that
    // gave nothing. All of them are opened before any dependency is followed: if A and B are both
    // waiting and A needs B, the second pass finds B already open in the cache.
    std::vector<std::string> reopen;
    for (const auto& [name, bundle] : _sABDict)
        if (!bundle && valid_bundles.count(name)) reopen.push_back(name);
    for (const std::string& name : reopen) {
        AssetBundle* bundle = _OpenFromChosenSet(name);
        _sABDict[name] = OvraEngine::WeakRef<AssetBundle>(bundle);
    }
    // A placeholder never had its dependencies followed: do it now that it may load.
    for (const std::string& name : reopen)
        if (_sABDict[name]) _OpenDependencies(name);
}

// ---- unloading and replacing ---------------------------------------------------------------

void AssetBundleManager::UnloadAssetBundle(const std::string& ab_name) {
    // Needs the remapped name, the one used as key. Only this bundle is unloaded; the dependencies
    // opened with it keep their entries.
    auto it = _sABDict.find(ab_name);
    if (it == _sABDict.end()) return;
    AssetBundle* bundle = it->second.Get();
    _sABDict.erase(it);
    if (bundle) bundle->Unload(false);
}

void AssetBundleManager::UnloadAllAssetBundle() {
    // The map is moved out first, so the cache is already empty while the bundles unload. The
    // clear is needed because a moved-from map has no guaranteed content.
    auto dict = std::move(_sABDict);
    _sABDict.clear();
    for (auto& [name, ref] : dict)
        if (AssetBundle* bundle = ref.Get()) bundle->Unload(false);
}

void AssetBundleManager::UpdateAssetBundle(const std::string& ab_name, const std::string& new_path) {
    if (!sExternalSet) throw std::runtime_error("UpdateAssetBundle: the bundle manager is not initialized");
    // All checks run before anything is changed, so an exception up to the file test leaves the
    // loaded bundle and the old file as they were.
    std::string file_name = ab_name;
    if (use_hash_name) {
        auto it = sExternalSet->list_.find(ab_name);
        if (it == sExternalSet->list_.end() || !it->second.hash_name_)
            throw std::runtime_error("UpdateAssetBundle: " + ab_name + " is not in the external set");
        file_name = it->second.hash_name_->str();
    }
    if (!AssetBundleSet::IsSafeName(ab_name) || !AssetBundleSet::IsSafeName(file_name))
        throw std::runtime_error("UpdateAssetBundle: unsafe bundle name: " + file_name);
    if (!NativeAppUtils::IsFileExists(new_path)) throw std::runtime_error("UpdateAssetBundle: no such file: " + new_path);

    bool was_loaded = false;
    auto it = _sABDict.find(ab_name);
    if (it != _sABDict.end() && it->second) {
        // The open bundle is closed before its file is replaced, and its entry is erased so that
        // no later load gets the closed bundle.
        it->second->Unload(false);
        _sABDict.erase(it);
        was_loaded = true;
    }
    const std::string target = GetABPath(sExternalSet->path_, file_name);
    CreateFolder(fs::path(target).parent_path().string());
    // Moves the new file, so new_path no longer exists after a successful call.
    ReplaceFileAtomically(new_path, target);
    // The listing may still hold the md5 that was verified for the old file; with the entry left
    // in place, the new bytes would pass without being hashed.
    _sVerifiedExternal.erase(ab_name);
    if (!was_loaded) return;
    // The caller lists the new md5 only after this call, so a failed check here is expected: the
    // name stays out of the cache, and the next open checks again against the listing of then.
    if (_VerifyExternalCopy(ab_name)) {
        // Opened straight from the external set, not through _ChooseSet, because that is where the
        // new file was just put.
        _sABDict[ab_name] = OvraEngine::WeakRef<AssetBundle>(sExternalSet->LoadAssetBundle(ab_name));
    } else {
        _sVerifiedExternal.erase(ab_name);
    }
}

namespace {
// What a clear and a reload both drop: the sets (their state writers closed first), pending and
// served handles without their callbacks, the valid subsets and the remembered copy checks.
void DropSetsAndLoads() {
    using M = AssetBundleManager;
    // Pointers to the static members are used so that reset acts on the members themselves. The
    // writer is closed before its set is destroyed.
    for (auto* set : {&M::sInnerSet, &M::sExternalSet, &M::sDownloadSet}) {
        if (*set) (*set)->CloseStateWriter();
        set->reset();
    }
    M::_sLoadingOpts.clear();
    M::_sLoadOKList.clear();
    M::_sServedOpts.clear();
    M::valid_subsets.clear();
    M::valid_bundles.clear();
    M::_sVerifiedExternal.clear();
}
}  // namespace

void AssetBundleManager::ClearAll() {
    // Differs from Reload in that bundles are unloaded with true, not false, the atlas references
    // are dropped and the sets are not built again. Until Initialize runs, LoadAssetBundle then
    // only logs an error.
    auto dict = std::move(_sABDict);
    _sABDict.clear();
    for (auto& [name, ref] : dict)
        if (AssetBundle* bundle = ref.Get()) bundle->Unload(true);
    DropSetsAndLoads();
    ClearUnusedRes();
    atlas_refs.clear();
}

void AssetBundleManager::Reload() {
    // The cache has to be emptied first: its entries belong to the old sets and would otherwise be
    // returned after the new ones are read. Valid subsets are dropped too, and Initialize restores
    // only the base one, so callers have to add the others again.
    UnloadAllAssetBundle();
    DropSetsAndLoads();
    Initialize();
}

// ---- atlases and diagnostics ---------------------------------------------------------------

void AssetBundleManager::RequestAtlas(const std::string& tag, std::function<void(OvraEngine::SpriteAtlas*)> callback) {
    Log(LogType::Warning, "RequestAtlas: " + tag);
    std::string ab_name = tag;
    // The order matters: replacing "--" first would leave no "_pack--" to find. The tag
    // "ui_pack--Icons--Main" becomes "uiIcons--Main", then "uiIcons.Main", and finally
    // "uiicons.main.abd". The asset name keeps the tag's spelling, apart from the low variant,
    // which turns it into "ui_pack_low--Icons--Main".
    ReplaceAll(ab_name, "_pack--", "");
    ReplaceAll(ab_name, "--", ".");
    ab_name = Lower(ab_name) + ".abd";
    std::string asset_name = tag;
    if (atlas_variant > 0) ReplaceAll(asset_name, "_pack", "_pack_low");
    std::shared_ptr<OvraEngine::Object> asset =
        LoadAssetSync(ab_name, asset_name, OvraEngine::TypeRegistry::Of<OvraEngine::SpriteAtlas>());
    // The callback is called even when the load failed, with null, so the requester always gets an
    // answer. The local shared pointer holds the asset for the length of the call.
    if (callback) callback(dynamic_cast<OvraEngine::SpriteAtlas*>(asset.get()));
}

namespace {
std::string EntryLine(const std::string& name, const OvraEngine::WeakRef<AssetBundle>& ref) {
    // Prints "null" for names that were asked for but have no open bundle, so the dump shows
    // placeholders as well.
    return "  " + name + " : " + (ref ? ref->ToString() : std::string("null"));
}
}  // namespace

void AssetBundleManager::DumpAssetBundleInfo() {
    Log(LogType::Info, Format("============= DumpAssetBundleInfo, info count {0} =============", _sABDict.size()));
    for (const auto& [name, ref] : _sABDict) Log(LogType::Info, EntryLine(name, ref));
    // This count is of asynchronous loads still pending, not of bundles.
    Log(LogType::Info, Format("============= _sCurABProcessingOpts, count {0} ===========", _sLoadingOpts.size()));
}

void AssetBundleManager::DumpAssetBundleInfoByName(const std::string& ab_name) {
    Log(LogType::Info, Format("============= DumpAssetBundleInfo:{0} Begin =============", ab_name));
    // Looks for the exact cache key; a name without its language suffix is reported as not found
    // even when the variant is loaded.
    auto it = _sABDict.find(ab_name);
    if (it != _sABDict.end())
        Log(LogType::Info, EntryLine(it->first, it->second));
    else
        Log(LogType::Info, Format("======== Not Contail Assetbundle:{0} in Load Infos", ab_name));
    Log(LogType::Info, Format("============= DumpAssetBundleInfo:{0} End =============", ab_name));
}

}  // namespace ovra::AssetBundles
