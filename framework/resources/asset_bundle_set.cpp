#include "framework/resources/asset_bundle_set.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/manifest.h"
#include "engine/core/log.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/utils/native_app_utils.h"

namespace ovra::AssetBundles {

using OvraEngine::Debug;
using OvraEngine::FileAccess;
using OvraEngine::FileMode;
using OvraEngine::FileShare;
using OvraEngine::FileStream;
using OvraEngine::SeekOrigin;

namespace {

// Folders from the scripts may come without their closing slash.
std::string InFolder(const std::string& folder, const char* file) {
    if (folder.empty() || folder.back() == '/') return folder + file;
    return folder + "/" + file;
}

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

void PutInt32At(FileStream& out, int64_t at, int32_t v);

}  // namespace

std::string AssetBundleSet::TempPathFor(const std::string& path) { return path + ".writing"; }

// Readers see the old file or the new one, never a part: the bytes go to a file beside the
// target, every write, flush and close is checked, and only then is it renamed over the target.
// A failure leaves the target as it was and throws.
void AssetBundleSet::WriteFileAtomically(const std::string& path, std::string_view bytes, bool masked) {
    const std::string temp = TempPathFor(path);
    std::string masked_copy;
    if (masked) {
        masked_copy.assign(bytes);
        bytes = ABFileStream::Encrypt(masked_copy);
    }
    auto fail = [&](const char* what, int err) {
        std::error_code ignore;
        std::filesystem::remove(temp, ignore);
        throw std::runtime_error(std::string("cannot ") + what + " '" + path + "': " +
                                 std::generic_category().message(err));
    };
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) fail("create", errno);
    const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    int err = wrote ? 0 : errno;
    if (std::fflush(out) != 0 && !err) err = errno ? errno : EIO;
    if (std::ferror(out) && !err) err = EIO;
    if (std::fclose(out) != 0 && !err) err = errno ? errno : EIO;
    if (!wrote && !err) err = EIO;
    if (err) fail("write", err);
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) fail("replace", ec.value());
}

namespace {

void PutInt32At(FileStream& out, int64_t at, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>((u >> 8) & 0xFF),
                          static_cast<uint8_t>((u >> 16) & 0xFF), static_cast<uint8_t>((u >> 24) & 0xFF)};
    if (out.Seek(at, SeekOrigin::Begin) != at || !out.Write(b, 0, 4))
        throw std::runtime_error("cannot update '" + out.path() + "'");
}

}  // namespace

AssetBundleSet::AssetBundleSet(std::string path, bool use_hash_name)
    : OvraEngine::Object("AssetBundleSet"), path_(std::move(path)), use_hash_name_(use_hash_name) {}

AssetBundleSet::~AssetBundleSet() { CloseStateWriter(); }

// ---- file reader ------------------------------------------------------------------------------

std::optional<std::string> AssetBundleSet::ReadFileBytes(const std::string& path) {
    if (path.find("://") != std::string::npos) {
        std::string error;
        auto bytes = NativeAppUtils::ReadBinaryFileWithError(path, error);
        if (!bytes) Debug::Log("_ReadFile fail:" + error + ":" + path);
        return bytes;
    }
    if (!NativeAppUtils::IsFileExists(path)) {
        Debug::Log("_ReadFile fail:file not exist :" + path);
        return std::nullopt;
    }
    // One sized read: the start-up reads every index file of three folders through here.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot open '" + path + "'");
    std::string bytes;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        if (size > 0) bytes.resize(static_cast<size_t>(size));
        std::rewind(file.get());
    }
    size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file.get());
    bytes.resize(got);
    // Whatever the size said, read on to the real end (a file that grew, or no size at all).
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, file.get())) bytes.append(chunk, n);
    if (std::ferror(file.get())) throw std::runtime_error("cannot read '" + path + "'");
    return bytes;
}

std::optional<IndexBytes> AssetBundleSet::ReadIndexBytes(const std::string& path) {
    if (path.find("://") != std::string::npos) {
        auto bytes = ReadFileBytes(path);
        if (!bytes) return std::nullopt;
        return IndexBytes(std::string_view(*bytes));
    }
    // The open and its status answer what a separate existence test would: a path that cannot
    // be looked up (missing, a loop, too long, an unsearchable folder) or that is no regular
    // file is missing; only a regular file that cannot be opened is an error. Non-blocking, so
    // a pipe or device in the file's place is seen and refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    const bool opened = fd >= 0;
    if (!opened && errno != ENOENT && errno != ENOTDIR && NativeAppUtils::IsFileExists(path))
        throw std::runtime_error("cannot open '" + path + "'");
    if (!opened || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (opened) ::close(fd);
        Debug::Log("_ReadFile fail:file not exist :" + path);
        return std::nullopt;
    }
    std::unique_ptr<int, void (*)(int*)> closer(const_cast<int*>(&fd), [](int* f) { ::close(*f); });
    auto read_some = [&](char* into, size_t n) {
        for (;;) {
            const ssize_t got = ::read(fd, into, n);
            if (got >= 0) return static_cast<size_t>(got);
            if (errno != EINTR) throw std::runtime_error("cannot read '" + path + "'");
        }
    };
    // One sized read: the start-up reads every index file of three folders through here.
    IndexBytes bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const size_t n = read_some(bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    bytes.Shrink(got);
    // Whatever the size said, read on to the real end (a file that grew meanwhile).
    char chunk[4096];
    size_t more = read_some(chunk, sizeof chunk);
    if (more == 0) return bytes;
    std::string all(bytes.view());
    do {
        all.append(chunk, more);
        more = read_some(chunk, sizeof chunk);
    } while (more > 0);
    return IndexBytes(std::string_view(all));
}

namespace {

void Unmask(char* bytes, size_t n) {
    const auto mask = static_cast<char>(ABFileStream::Mask());
    for (size_t i = 0; i < n; ++i) bytes[i] ^= mask;
}

// The bytes of an index file that most likely equal `source` (the bytes that the set read like
// this one was read from), unmasked when `masked`. Read in small pieces, each compared with
// `source` while it is hot, so that an equal file is never stored: `equal` then answers true and
// the bytes are none. At the first piece that differs the bytes are made whole as ReadIndexBytes
// gives them (the equal part taken from `source`, the rest read on). Without a source, for a web
// location, or where the file is not a regular file of source's size, ReadIndexBytes reads it
// (the same messages and errors).
std::optional<IndexBytes> ReadIndexBytesLike(const std::string& path, const IndexBytes* source, bool masked,
                                             bool& equal) {
    equal = false;
    auto whole = [&]() -> std::optional<IndexBytes> {
        auto bytes = AssetBundleSet::ReadIndexBytes(path);
        if (bytes && masked) ABFileStream::Decrypt(*bytes);
        return bytes;
    };
    if (!source || source->empty() || path.find("://") != std::string::npos) return whole();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return whole();
    std::unique_ptr<int, void (*)(int*)> closer(const_cast<int*>(&fd), [](int* f) { ::close(*f); });
    struct stat st {};
    const size_t size = source->size();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size) return whole();
    auto read_some = [&](char* into, size_t n) {
        for (;;) {
            const ssize_t got = ::read(fd, into, n);
            if (got >= 0) {
                if (masked) Unmask(into, static_cast<size_t>(got));
                return static_cast<size_t>(got);
            }
            if (errno != EINTR) throw std::runtime_error("cannot read '" + path + "'");
        }
    };
    // A piece stays in the core's first caches while it is compared; aligned to the cache line,
    // which the kernel's copy into it needs to run at full speed. On the stack: nothing to
    // allocate or zero (the index files are read on the main thread).
    constexpr size_t kPiece = size_t{1} << 16;
    alignas(64) char piece[kPiece];
    char* const at = piece;
    const char* const want = source->data();
    size_t done = 0, got = 0;
    for (;;) {
        got = read_some(at, kPiece);
        if (got == 0 || got > size - done || std::memcmp(at, want + done, got) != 0) break;
        done += got;
    }
    if (got == 0 && done == size) {
        equal = true;
        return IndexBytes();
    }
    // Differing bytes: the equal part, this piece, then the rest as ReadIndexBytes reads it.
    IndexBytes bytes(size);
    char* const out = bytes.data();
    std::memcpy(out, want, done);
    const size_t fill = std::min(got, size - done);
    std::memcpy(out + done, at, fill);
    size_t filled = done + fill;
    std::string beyond(at + fill, got - fill);  // bytes past the size the file had at its open
    while (filled < size && got) {
        const size_t n = read_some(out + filled, size - filled);
        if (n == 0) break;
        filled += n;
    }
    bytes.Shrink(filled);
    // Whatever the size said, read on to the real end (a file that grew meanwhile).
    if (filled == size)
        while (const size_t n = read_some(at, kPiece)) beyond.append(at, n);
    if (beyond.empty()) return bytes;
    std::string all(bytes.view());
    all += beyond;
    return IndexBytes(std::string_view(all));
}

}  // namespace

// ---- version ----------------------------------------------------------------------------------

bool AssetBundleSet::ReadVersion() {
    const std::string file = InFolder(path_, AssetBundleConst::set_version_filename);
    // The index reader: the same locations, messages and errors as ReadFileBytes in half the
    // system calls (no existence test, no stream), and the start-up reads three of these.
    auto bytes = ReadIndexBytes(file);
    auto version = bytes ? DecodeVersion(bytes->view()) : std::nullopt;
    if (!version) {
        Debug::Log("ReadVersion fail:" + file);
        return false;
    }
    svn_version_ = version->version;
    md5_ = std::move(version->md5);
    time_ = std::move(version->time);
    return true;
}

void AssetBundleSet::WriteVersion(const std::string& override_path) {
    const std::string folder = override_path.empty() ? path_ : override_path;
    // The digest is always of this set's own list: a copy's version file vouches for the list
    // the copy was made from.
    const std::string set_file = InFolder(path_, AssetBundleConst::set_filename);
    auto bytes = ReadFileBytes(set_file);
    if (!bytes) throw std::runtime_error("WriteVersion: cannot read the bundle list '" + set_file + "'");
    const std::string md5 = Upper(NativeAppUtils::MD5(*bytes));
    WriteFileAtomically(InFolder(folder, AssetBundleConst::set_version_filename),
               EncodeVersion(svn_version_, md5, time_.value_or(std::string())), false);
}

// ---- bundle list ------------------------------------------------------------------------------

bool AssetBundleSet::ReadSet(const AssetBundleSet* like) {
    const std::string file = InFolder(path_, AssetBundleConst::set_filename);
    const BundleList* const like_list = like && like != this ? &like->list_ : nullptr;
    bool equal = false;
    auto bytes = ReadIndexBytesLike(file, like_list ? ListSource(*like_list, use_hash_name_) : nullptr,
                                    AssetBundleManager::res_encrypt, equal);
    if (!bytes) {
        Debug::Log("ReadSet error:" + file);
        return false;
    }
    list_ = equal ? CopySet(*like_list, use_hash_name_) : DecodeSet(std::move(*bytes), use_hash_name_, like_list);
    states_fresh_ = true;
    state_source_ = IndexBytes();
    return true;
}

void AssetBundleSet::WriteSet(const std::string& override_path) {
    const std::string folder = override_path.empty() ? path_ : override_path;
    WriteFileAtomically(InFolder(folder, AssetBundleConst::set_filename), EncodeSet(list_, use_hash_name_),
               AssetBundleManager::res_encrypt);
}

// ---- subset map -------------------------------------------------------------------------------

bool AssetBundleSet::ReadSubset(const AssetBundleSet* like) {
    const std::string file = InFolder(path_, AssetBundleConst::subset_filename);
    const bool masked = AssetBundleManager::res_encrypt;
    const SubsetMap* const like_map = like ? &like->subset_map_ : nullptr;
    bool equal = false;
    auto bytes = ReadIndexBytesLike(file, like_map ? SubsetSource(*like_map, masked) : nullptr, masked, equal);
    if (!bytes) {
        Debug::Log("ReadSubset error:" + file);
        return false;
    }
    subset_map_ = equal ? CopySubset(*like_map, masked) : DecodeSubset(std::move(*bytes), masked, &list_, like_map);
    return true;
}

void AssetBundleSet::WriteSubset(const std::string& override_path) {
    const std::string folder = override_path.empty() ? path_ : override_path;
    const bool masked = AssetBundleManager::res_encrypt;
    WriteFileAtomically(InFolder(folder, AssetBundleConst::subset_filename), EncodeSubset(subset_map_, masked), masked);
}

// ---- state file -------------------------------------------------------------------------------

namespace {

// The state records from `pos` on that are the list's next names (each with a one-byte length,
// as every name of a build has), one after the other: their bundles take the state and its
// offset; `pos`, `read` and `next` end after the last. Its own function, so that the loop's few
// values stay in registers.
[[gnu::noinline]] void TakeNextStates(std::string_view data, size_t& pos_ref, int32_t& read_ref, int32_t count,
                                      BundleList::iterator& next_ref, BundleList::iterator end) {
    const char* const begin = data.data();
    const char* const stop = begin + data.size();
    const char* at = begin + pos_ref;
    int32_t read = read_ref;
    auto next = next_ref;
    while (read < count && next != end) {
        const char* name;
        size_t n;
        if (!next->first.ViewBytes(name, n) || n >= 0x80 || static_cast<size_t>(stop - at) < n + 5 ||
            static_cast<unsigned char>(*at) != n || !IndexNames::Equal(std::string_view(at + 1, n), std::string_view(name, n)))
            break;
        at += 1 + n;
        next->second.state_ = AssetBundleSet::LoadInt32(at);
        next->second.state_point_ = at - begin;
        at += 4;
        ++next;
        ++read;
    }
    pos_ref = static_cast<size_t>(at - begin);
    read_ref = read;
    next_ref = next;
}

}  // namespace

void AssetBundleSet::ReadState(const AssetBundleSet* like) {
    const std::string file = InFolder(path_, AssetBundleConst::state_filename);
    // The download set's list and state file are mostly the persistent set's: with the same list
    // (both read from the same bytes, unchanged since) and equal bytes, like's states are the
    // ones these bytes give, bundle for bundle. That holds only while every state is still as
    // the list's read left it (none), here and in like.
    const bool same_list = states_fresh_ && like && like != this && list_.SameSource(like->list_);
    bool equal = false;
    auto bytes = ReadIndexBytesLike(file, same_list ? &like->state_source_ : nullptr, false, equal);
    if (!bytes) {
        Debug::Log("Readstate error:" + file);
        return;
    }
    state_end_ = -1;
    const bool fresh = states_fresh_;
    states_fresh_ = false;
    state_source_ = IndexBytes();
    const std::string_view data = bytes->view();
    if (equal) {
        auto to = list_.UntrackedBegin();
        for (const auto& [name, info] : like->list_) {
            to->second.state_ = info.state_;
            to->second.state_point_ = info.state_point_;
            ++to;
        }
        state_source_ = like->state_source_;
        return;
    }
    // A read that logged nothing can stand for these bytes (a read like it logs nothing either).
    bool logged = false;
    const auto keep_source = [&] {
        if (fresh && !logged) state_source_ = std::move(*bytes);
    };
    if (data.size() < 4) {
        keep_source();
        return;
    }
    const int32_t count = LoadInt32(data.data());
    // The writer's name order: the entry after the last one found is the likely next, and the
    // records that are the next names are taken without the general parse. Only the states
    // change, which keeps the list's source (a later list read like this one resets them).
    auto next = list_.UntrackedBegin();
    const auto end = list_.UntrackedEnd();
    size_t pos = 4;
    int32_t read = 0;
    while (read < count && pos < data.size()) {
        TakeNextStates(data, pos, read, count, next, end);
        if (read == count || pos >= data.size()) break;
        std::string_view name;
        int32_t state = 0;
        int64_t offset = 0;
        if (!NextStateRecord(data, pos, name, state, offset)) break;
        ++read;
        auto it = next != end && IndexNames::Equal(next->first.sv(), name) ? next : list_.UntrackedFind(name);
        if (it == end) {
            Debug::LogError("Readstate Error: no found ab_name = " + std::string(name));
            logged = true;
            continue;
        }
        it->second.state_ = state;
        it->second.state_point_ = offset;
        next = std::next(it);
    }
    keep_source();
}

void AssetBundleSet::WriteState(const std::string& override_path) {
    CloseStateWriter();
    const std::string folder = override_path.empty() ? path_ : override_path;
    const std::string target = InFolder(folder, AssetBundleConst::state_filename);
    std::vector<int64_t> offsets;
    WriteFileAtomically(target, EncodeState(list_, &offsets), false);
    // The state points address the own file, which in-place updates write into; a copy written
    // elsewhere must not move them. The same file may be spelt differently, hence the file test.
    std::error_code ec;
    if (!std::filesystem::equivalent(target, InFolder(path_, AssetBundleConst::state_filename), ec)) return;
    size_t i = 0;
    for (auto& [name, info] : list_) info.state_point_ = offsets[i++];
}

void AssetBundleSet::SetState(const std::string& ab_name, int32_t state, bool save_to_file) {
    auto it = list_.find(ab_name);
    if (it == list_.end()) {
        Debug::LogError("AssetBundleSet:SetState not found ab_name = " + ab_name);
        return;
    }
    AssetBundleInfo& info = it->second;
    info.state_ = state;
    if (!save_to_file) return;

    const std::string file = InFolder(path_, AssetBundleConst::state_filename);
    if (!state_writer_) {
        ReopenStateWriter(file);
    } else if (!StateWriterOnCurrentFile(file)) {
        // Updates written into the old, unlinked file would be lost; the offsets known belong to
        // it, so they are taken anew from the file now at the path.
        CloseStateWriter();
        ReopenStateWriter(file);
        auto bytes = ReadFileBytes(file);
        for (auto& [name, entry] : list_) entry.state_point_ = -1;
        if (bytes)
            ForEachStateRecord(*bytes, [this](std::string_view name, int32_t, int64_t offset) {
                auto found = list_.find(name);
                if (found != list_.end()) found->second.state_point_ = offset;
            });
    }
    FileStream& out = *state_writer_;
    if (info.state_point_ >= 0) {
        PutInt32At(out, info.state_point_, state);
        out.Flush();
        return;
    }

    // Append (name, state) after the last counted record, not at the end of the file: the part
    // of an append that failed may lie there. The count is raised only once the whole record has
    // reached the file, so a failure at any point leaves the counted records as they were.
    if (state_end_ < 0) FindStateEnd(file);
    auto fail = [this, &file]() {
        // Whatever the stream still holds must not reach the file later at some other place.
        CloseStateWriter();
        throw std::runtime_error("cannot update '" + file + "'");
    };
    if (out.Length() < 4) {  // an empty file gets its count first
        PutInt32At(out, 0, 0);
        out.Flush();
        if (out.Length() < 4) fail();
        state_end_ = 4;
        state_count_ = 0;
    }
    std::string record;
    const int64_t point = state_end_ + static_cast<int64_t>(AppendStateRecord(record, ab_name, state));
    if (out.Seek(state_end_, SeekOrigin::Begin) != state_end_ ||
        !out.Write(reinterpret_cast<const uint8_t*>(record.data()), 0, static_cast<int>(record.size())))
        fail();
    out.Flush();
    // The length is taken by a seek, which fails when the buffered bytes could not be written.
    if (out.Length() < point + 4) fail();
    PutInt32At(out, 0, state_count_ + 1);
    out.Flush();
    if (out.Length() < point + 4) fail();
    state_end_ = point + 4;
    ++state_count_;
    info.state_point_ = point;
}

namespace {
bool FileIdentity(const std::string& path, uint64_t& dev, uint64_t& ino) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    dev = static_cast<uint64_t>(st.st_dev);
    ino = static_cast<uint64_t>(st.st_ino);
    return true;
}
}  // namespace

void AssetBundleSet::ReopenStateWriter(const std::string& file) {
    auto writer = std::make_unique<FileStream>(file, FileMode::Open, FileAccess::Write, FileShare::ReadWrite, 4);
    if (!writer->IsOpen()) throw std::runtime_error("cannot open the state file '" + file + "' for update");
    // Taken right after the open, on the main thread that alone writes these files.
    if (!FileIdentity(file, state_writer_dev_, state_writer_ino_)) state_writer_dev_ = state_writer_ino_ = 0;
    state_writer_ = std::move(writer);
}

bool AssetBundleSet::StateWriterOnCurrentFile(const std::string& file) const {
    uint64_t dev = 0, ino = 0;
    if (!FileIdentity(file, dev, ino)) return false;
    return dev == state_writer_dev_ && ino == state_writer_ino_;
}

void AssetBundleSet::FindStateEnd(const std::string& file) {
    state_end_ = 4;
    state_count_ = 0;
    if (state_writer_) state_writer_->Flush();
    std::optional<std::string> bytes;
    if (NativeAppUtils::IsFileExists(file)) bytes = ReadFileBytes(file);
    if (!bytes) return;
    // A file cut short of its count keeps the complete records; the next one goes after them.
    VisitState(*bytes, [this](std::string_view, int32_t, int64_t offset) {
        state_end_ = offset + 4;
        ++state_count_;
    });
}

void AssetBundleSet::CloseStateWriter() {
    state_end_ = -1;
    if (!state_writer_) return;
    state_writer_->Close();
    state_writer_.reset();
}

// ---- bundles ----------------------------------------------------------------------------------

std::optional<std::string> AssetBundleSet::GetBundlePath(const std::string& ab_name) const {
    std::string file = ab_name;
    if (!use_ab_name_ && use_hash_name_) {
        auto it = list_.find(ab_name);
        // An entry made without a hash name is stored under its plain name.
        if (it != list_.end() && it->second.hash_name_ && !it->second.hash_name_->empty())
            file = it->second.hash_name_->str();
    }
    if (!IsSafeName(file)) return std::nullopt;
    if (!use_ab_name_ && AssetBundleManager::use_hash_path) return InFolder(path_, "") + file.substr(0, 2) + "/" + file;
    return InFolder(path_, "") + file;
}

OvraEngine::AssetBundle* AssetBundleSet::LoadAssetBundle(const std::string& ab_name) {
    if (!list_.count(ab_name)) {
        Debug::LogError("LoadAssetBundle not in set: " + ab_name);
        if (use_hash_name_) return nullptr;
    }
    auto path = GetBundlePath(ab_name);
    if (!path) {
        Debug::LogError("LoadAssetBundle refused: the name '" + ab_name + "' would leave the folder " + path_);
        return nullptr;
    }
    OvraEngine::AssetBundle* bundle = nullptr;
    if (AssetBundleManager::res_encrypt) {
        // The bundle takes the stream and reads from it while it lives; every masked bundle has
        // its own.
        auto stream = std::make_unique<ABFileStream>(*path, FileMode::Open, FileAccess::Read, FileShare::None, 4096);
        if (stream->IsOpen()) bundle = OvraEngine::AssetBundle::LoadFromStream(std::move(stream));
    } else if (AssetBundleManager::ab_offet != 0) {
        bundle = OvraEngine::AssetBundle::LoadFromFile(*path, 0, AssetBundleManager::ab_offet);
    } else {
        bundle = OvraEngine::AssetBundle::LoadFromFile(*path);
    }
    if (!bundle) Debug::LogError("LoadAssetBundle failed: " + *path);
    return bundle;
}

void AssetBundleSet::ReadManifest(const std::optional<std::string>& platform) {
    manifest_.reset();
    is_zip_ = false;
    const auto name = platform ? platform : AssetBundleConst::GetPlatformName();
    if (!name) return;
    OvraEngine::AssetBundle* bundle = LoadAssetBundle(*name);
    if (!bundle) return;
    manifest_ = bundle->LoadAsset<OvraEngine::AssetBundleManifest>("AssetBundleManifest");
    bundle->Unload(false);
}

// ---- entries ----------------------------------------------------------------------------------

void AssetBundleSet::Add(const std::string& ab_name, const std::string& md5, int32_t size,
                         const std::optional<std::string>& hash_name) {
    auto [it, fresh] = list_.try_emplace(ab_name);
    if (fresh) it->second.name_ = ab_name;
    it->second.size_ = size;
    it->second.md5_ = md5;
    it->second.hash_name_ = hash_name;
    it->second.state_ = 0;
}

void AssetBundleSet::Add(const std::string& ab_name, const std::string& md5, int32_t size, int32_t status) {
    auto [it, fresh] = list_.try_emplace(ab_name);
    if (fresh) it->second.name_ = ab_name;
    it->second.md5_ = md5;
    it->second.size_ = size;
    it->second.state_ = status;
}

std::string AssetBundleSet::GetMD5(const std::string& ab_name) const {
    auto it = list_.find(ab_name);
    return it == list_.end() ? std::string() : it->second.md5_.str();
}

int32_t AssetBundleSet::GetSize(const std::string& ab_name) const {
    auto it = list_.find(ab_name);
    return it == list_.end() ? 0 : it->second.size_;
}

int32_t AssetBundleSet::GetState(const std::string& ab_name) const {
    auto it = list_.find(ab_name);
    return it == list_.end() ? 0 : it->second.state_;
}

}  // namespace ovra::AssetBundles
