/*
 * Gives native code and Lua scripts helpers for files, digests, Base64, time, a clipboard, images
 * and host addresses. When reading, a name that contains "://" goes to the installed web fetcher,
 * and other names go through ReadAll. Absent files and failed fetches are reported by empty or
 * false results, while failed disk operations mostly throw through Fail. The fetcher, time source,
 * resolver and clipboard text are process-wide and have no lock, so install them before other
 * threads use them. RegisterNativeUtilClasses exposes the script-facing part.
 */
#include "framework/utils/native_app_utils.h"

#include "engine/core/utf8.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>

#include "engine/core/log.h"
#include "engine/render/texture.h"
#include "engine/ui/font.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace fs = std::filesystem;

namespace ovra {

namespace {

// A function-local static is built at first use, so a setter may run even during static
// initialization of another source file. An empty function selects the system clock in
// GetTimeStamp.
std::function<double()>& TimeSource() {
    static std::function<double()> source;
    return source;
}
NativeAppUtils::WebFetcherWithError& Fetcher() {
    static NativeAppUtils::WebFetcherWithError fetcher;
    return fetcher;
}
// Returns true only when a fetcher is installed and reports success. On failure error always holds
// some text, since a fetcher that gives none gets a generic message.
bool Fetch(const std::string& url, std::string& bytes, std::string& error) {
    if (!Fetcher()) {
        error = "no web loader";
        return false;
    }
    if (Fetcher()(url, bytes, error)) return true;
    if (error.empty()) error = "web request failed";
    return false;
}
NetWorkUtil::Resolver& HostResolver() {
    static NetWorkUtil::Resolver resolver;
    return resolver;
}
// The text lives in this process only; the system clipboard is neither read nor written.
std::string& Clipboard() {
    static std::string text;
    return text;
}

// Always throws, so callers can go on after their error check without a return. The message
// carries the operation, the quoted path and the system's text for the code.
[[noreturn]] void Fail(const std::string& what, const std::string& path, const std::error_code& ec) {
    throw std::runtime_error(what + " '" + path + "': " + ec.message());
}

// Each byte gives two lowercase digits, high half first: the byte 0x3A becomes "3a". A 16-byte MD5
// digest therefore gives 32 characters.
std::string Hex(const unsigned char* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

// Returns raw bytes, 16 for MD5 and 20 for SHA-1. They may include zero bytes, so the string is
// built with an explicit length.
std::string Digest(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out, &n, md, nullptr) != 1) throw std::runtime_error("digest failed");
    return std::string(reinterpret_cast<char*>(out), n);
}

// Returns the 20 raw bytes. The text comes first in this function, but HMAC takes the key first;
// swapping them would still compile and give another result.
std::string HmacSha1(const std::string& text, const std::string& key) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), out, &n))
        throw std::runtime_error("HMAC-SHA1 failed");
    return std::string(reinterpret_cast<char*>(out), n);
}

// Sets ec only on failure and does not clear it on success, so callers pass a fresh one. After a
// read error the bytes read so far are still returned, and the caller must check ec before using
// them.
std::string ReadAll(const std::string& path, std::error_code& ec) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) {
        // The cause is inferred from existence alone: a file that is there but does not open is
        // reported as permission denied, whatever the real reason.
        ec = std::make_error_code(fs::exists(path) ? std::errc::permission_denied : std::errc::no_such_file_or_directory);
        return {};
    }
    // One read of the size the file has, then on to the real end (a file that grew, or one
    // whose size the seek cannot tell).
    std::string data;
    if (std::fseek(in.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(in.get());
        // When the size is zero or unknown, as with entries under /proc, data stays empty and the
        // chunk loop below does all the reading.
        if (size > 0) data.resize(static_cast<size_t>(size));
        std::rewind(in.get());
    }
    // Cuts the buffer to the bytes really read, in case the file became shorter after its size was
    // taken; otherwise zero bytes would remain at the end.
    data.resize(data.empty() ? 0 : std::fread(data.data(), 1, data.size(), in.get()));
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, in.get())) data.append(chunk, n);
    if (std::ferror(in.get())) ec = std::make_error_code(std::errc::io_error);
    return data;
}

// Opening truncates the file, so the former content is gone even if the write then fails. The
// parent folder must already exist.
void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot write", path, std::make_error_code(std::errc::permission_denied));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) Fail("cannot write", path, std::make_error_code(std::errc::io_error));
}


}  // namespace

// Describes the running process, not the device: a 32-bit build on a 64-bit system gives true.
bool NativeAppUtils::IsRunningIn32Bit() { return sizeof(void*) == 4; }

std::string NativeAppUtils::GetCommandLine() {
    std::error_code ec;
    // The kernel ends each argument with a zero byte. The trailing ones are dropped first so that
    // they do not become spaces: "app", zero, "-x", zero gives "app -x". The error code is not
    // looked at, so a failed open gives an empty string.
    std::string raw = ReadAll("/proc/self/cmdline", ec);
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    for (char& c : raw)
        if (c == '\0') c = ' ';
    return raw;
}

// Symbolic links are followed. A folder, a missing path and a failed query all give false.
bool NativeAppUtils::IsFileExists(const std::string& file_name) {
    std::error_code ec;
    return fs::is_regular_file(file_name, ec);
}

// An absent file and a failed web request give an empty string, which looks the same as an empty
// file; ReadBinaryFileWithError can tell them apart. A file that exists but cannot be read throws.
std::string NativeAppUtils::ReadFile(const std::string& file_name) {
    if (file_name.find("://") != std::string::npos) {
        std::string text, error;
        if (!Fetch(file_name, text, error)) return {};
        return text;
    }
    if (!IsFileExists(file_name)) return {};
    std::error_code ec;
    std::string data = ReadAll(file_name, ec);
    if (ec) Fail("cannot read", file_name, ec);
    return data;
}

// Drops the error text, so the caller learns only that there was no data.
std::optional<std::string> NativeAppUtils::ReadBinaryFile(const std::string& file_name) {
    std::string error;
    return ReadBinaryFileWithError(file_name, error);
}

// An empty optional means an absent file or a failed fetch, with the reason in error. A local file
// that is present but unreadable throws instead, so callers have both ways of failing to handle.
std::optional<std::string> NativeAppUtils::ReadBinaryFileWithError(const std::string& file_name, std::string& error) {
    if (file_name.find("://") != std::string::npos) {
        std::string bytes;
        if (!Fetch(file_name, bytes, error)) return std::nullopt;
        return bytes;
    }
    if (!IsFileExists(file_name)) {
        error = "file not exist ";
        return std::nullopt;
    }
    std::error_code ec;
    std::string data = ReadAll(file_name, ec);
    if (ec) Fail("cannot read", file_name, ec);
    return data;
}

void NativeAppUtils::WriteFile(const std::string& file_name, const std::string& content) { WriteAll(file_name, content); }
void NativeAppUtils::WriteBinaryFile(const std::string& file_name, const std::string& content) {
    WriteAll(file_name, content);
}

void NativeAppUtils::DeleteFile(const std::string& file_name) {
    std::error_code ec;
    // A missing file is not an error here, because fs::remove then returns false and leaves ec
    // clear. An empty folder would be removed as well; one with content throws.
    fs::remove(file_name, ec);
    if (ec) Fail("cannot delete", file_name, ec);
}

void NativeAppUtils::MoveFile(const std::string& file_name, const std::string& new_file_name) {
    std::error_code ec;
    // The source is checked before the target is removed, so a mistyped source name does not cost
    // the existing target.
    if (!IsFileExists(file_name)) Fail("cannot move", file_name, std::make_error_code(std::errc::no_such_file_or_directory));
    // An absent target leaves ec clear, so moving to a new name passes the check below.
    if (fs::exists(new_file_name, ec)) fs::remove(new_file_name, ec);
    if (ec) Fail("cannot replace", new_file_name, ec);
    fs::rename(file_name, new_file_name, ec);
    if (ec) {
        // Across file systems a rename is a copy and a delete.
        ec.clear();
        // This runs after any rename error, not only between file systems. The source is deleted
        // only once the copy has succeeded, so a failed copy leaves it in place.
        fs::copy_file(file_name, new_file_name, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::remove(file_name, ec);
        if (ec) Fail("cannot move", file_name, ec);
    }
}

// Replaces an existing target, but does not create the target's folder.
void NativeAppUtils::CopyFile(const std::string& file_name, const std::string& new_file_name) {
    std::error_code ec;
    fs::copy_file(file_name, new_file_name, fs::copy_options::overwrite_existing, ec);
    if (ec) Fail("cannot copy", file_name, ec);
}

// An empty file, a missing file and a folder all give 0, so the result does not prove that the
// file exists.
int64_t NativeAppUtils::GetFileSize(const std::string& file_name) {
    std::error_code ec;
    if (!fs::is_regular_file(file_name, ec)) return 0;
    auto n = fs::file_size(file_name, ec);
    if (ec) Fail("cannot read the size of", file_name, ec);
    return static_cast<int64_t>(n);
}

bool NativeAppUtils::IsDirectoryExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void NativeAppUtils::CreateDirectory(const std::string& path) {
    std::error_code ec;
    // Missing parent folders are created too, and a folder that already exists is not an error.
    fs::create_directories(path, ec);
    if (ec) Fail("cannot create folder", path, ec);
}

void NativeAppUtils::DeleteDirectory(const std::string& path) {
    std::error_code ec;
    // This check is needed because remove_all would also delete a plain file and would accept a
    // missing path without an error.
    if (!fs::is_directory(path, ec)) Fail("cannot delete folder", path, std::make_error_code(std::errc::not_a_directory));
    fs::remove_all(path, ec);
    if (ec) Fail("cannot delete folder", path, ec);
}

// Lists one level only, without entering subfolders. Each result is the given path joined with the
// entry's name, so a relative path gives relative results.
static std::vector<std::string> Entries(const std::string& path, bool directories) {
    std::error_code ec;
    std::vector<std::string> out;
    fs::directory_iterator it(path, ec);
    if (ec) Fail("cannot list folder", path, ec);
    for (const auto& entry : it) {
        std::error_code e;
        // An entry whose type cannot be queried counts as neither kind and is left out, so it does
        // not fail the whole listing.
        if (directories ? entry.is_directory(e) : entry.is_regular_file(e)) out.push_back(entry.path().string());
    }
    // The directory iterator promises no order; sorting makes the result repeatable. The
    // comparison is by bytes, so "B" comes before "a".
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> NativeAppUtils::GetFiles(const std::string& path) { return Entries(path, false); }
std::vector<std::string> NativeAppUtils::GetDirectories(const std::string& path) { return Entries(path, true); }

void NativeAppUtils::CheckDirectory(const std::string& path) {
    if (!IsDirectoryExists(path)) CreateDirectory(path);
}

std::string NativeAppUtils::MD5(const std::string& data) {
    std::string d = BinaryMD5(data);
    return Hex(reinterpret_cast<const unsigned char*>(d.data()), d.size());
}

std::string NativeAppUtils::BinaryMD5(const std::string& data) { return Digest(EVP_md5(), data); }

// Hashes the file in pieces of 64 KiB, so memory use does not grow with its size. Unlike ReadFile,
// it throws for a file that is missing.
std::string NativeAppUtils::BinaryMD5File(const std::string& filename) {
    std::error_code ec;
    std::ifstream in(filename, std::ios::binary);
    if (!in) throw std::runtime_error("md5file() fail, error:" + ("cannot open '" + filename + "'"));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> guard(ctx, EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) throw std::runtime_error("md5file() fail, error:digest");
    char buf[1 << 16];
    while (in) {
        in.read(buf, sizeof buf);
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes still count. A file of 70000 bytes is hashed as 65536 and then 4464.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end sets the eof and fail bits but not bad, so a normal finish does not throw
    // here.
    if (in.bad()) throw std::runtime_error("md5file() fail, error:read error in '" + filename + "'");
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, out, &n);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string NativeAppUtils::MD5File(const std::string& filename) {
    // The message from the binary form already carries the prefix; it is not added twice.
    std::string d = BinaryMD5File(filename);
    return Hex(reinterpret_cast<const unsigned char*>(d.data()), d.size());
}

std::string NativeAppUtils::Base64Encode(const std::string& bytes) {
    // Each started group of three bytes takes four characters, and EVP_EncodeBlock adds a
    // terminating zero. Five bytes need 4 * 2 + 1 = 9 places; n is then 8, and the resize drops
    // the zero.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string NativeAppUtils::Base64Decode(const std::string& content) {
    // Text without its padding is refused here too, unless its length happens to be a multiple of
    // 4.
    if (content.size() % 4 != 0) throw std::invalid_argument("Base64Decode: the length is not a multiple of 4");
    if (content.empty()) return {};
    std::string out(content.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(content.data()), static_cast<int>(content.size()));
    if (n < 0) throw std::invalid_argument("Base64Decode: not Base64 text");
    // The block decoder counts padding as zero bytes.
    size_t pad = 0;
    // "TQ==" decodes to three bytes, of which two stand for padding, so the result is the single
    // byte "M".
    if (content.back() == '=') ++pad;
    if (content.size() >= 2 && content[content.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// Encodes the 20 raw bytes and not their hex form, so the result has 28 characters.
std::string NativeAppUtils::ToBase64hmac(const std::string& strText, const std::string& strKey) {
    return Base64Encode(HmacSha1(strText, strKey));
}

std::string NativeAppUtils::HamcSha1ToHex(const std::string& strText, const std::string& strKey) {
    std::string d = HmacSha1(strText, strKey);
    return Hex(reinterpret_cast<const unsigned char*>(d.data()), d.size());
}

std::string NativeAppUtils::Sha1ToHex(const std::string& strText) {
    std::string d = Digest(EVP_sha1(), strText);
    return Hex(reinterpret_cast<const unsigned char*>(d.data()), d.size());
}

// Gives seconds since the Unix epoch with a fraction, unless an installed source supplies the
// value. The system clock can be set back or forward, so differences between two calls need not
// match the time that passed.
double NativeAppUtils::GetTimeStamp() {
    if (TimeSource()) return TimeSource()();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Passing an empty function brings the system clock back.
void NativeAppUtils::SetTimeSource(std::function<double()> source) { TimeSource() = std::move(source); }

std::string NativeAppUtils::GetClipBoard() { return Clipboard(); }
void NativeAppUtils::SetClipBoard(const std::string& text) { Clipboard() = text; }

// Succeeds only if the font has a glyph with a positive advance for each UTF-16 unit of the text.
// Any character without width makes the whole string fail, while an empty string passes. A null
// font selects the default one, and without that the answer is false.
bool NativeAppUtils::CheckStringVisibleInFont(const std::string& str, OvraEngine::Font* font) {
    if (!font) font = OvraEngine::Font::GetDefault();
    if (!font) return false;
    font->RequestCharactersInTexture(str);
    for (char16_t unit : OvraEngine::Utf8ToUtf16(str)) {
        OvraEngine::CharacterInfo info;
        if (!font->GetCharacterInfo(static_cast<char32_t>(unit), info) || info.advance <= 0) return false;
    }
    return true;
}

// Fits a size into a target while keeping its proportions, and never enlarges. For 1000 x 500 into
// 300 x 100, the width gives scale 0.3 and a height of 150; that is over 100, so the scale becomes
// 100 / 500 = 0.2 and the result is 200 x 100.
void NativeAppUtils::GetSize(int tar_width, int tar_height, int cur_width, int cur_height, int& new_width,
                             int& new_height) {
    if (cur_width <= 0 || cur_height <= 0) {
        // Nothing to fit: a division by zero would give an unbounded size.
        new_width = 0;
        new_height = 0;
        return;
    }
    float scale = tar_width < cur_width ? static_cast<float>(tar_width) / static_cast<float>(cur_width) : 1.0f;
    int h = static_cast<int>(static_cast<float>(cur_height) * scale);
    // Computed from the full height, so it replaces the width's scale and is not multiplied with
    // it. It is the smaller of the two, so the width still fits.
    if (tar_height < h) scale = static_cast<float>(tar_height) / static_cast<float>(cur_height);
    new_height = static_cast<int>(static_cast<float>(cur_height) * scale);
    new_width = static_cast<int>(static_cast<float>(cur_width) * scale);
}

// Takes one blended sample of the source for each target pixel, at the fractions x / w and y / h,
// which start at 0 and stay below 1. The size comes from GetSize, so a small source keeps its own
// size.
std::unique_ptr<OvraEngine::Texture2D> NativeAppUtils::ScaleTexture(const OvraEngine::Texture2D& source, int max_width,
                                                                    int max_height) {
    int w = 0, h = 0;
    GetSize(max_width, max_height, source.width(), source.height(), w, h);
    auto out = std::make_unique<OvraEngine::Texture2D>(w, h, source.format(), true);
    std::vector<OvraEngine::Color> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Pixels are stored row by row: with w = 4, index 6 is x = 2, y = 1. An empty size gives
        // no pixels, so the division by w is not reached.
        const int x = static_cast<int>(i % static_cast<size_t>(w));
        const int y = static_cast<int>(i / static_cast<size_t>(w));
        pixels[i] = source.GetPixelBilinear(static_cast<float>(x) / static_cast<float>(w),
                                            static_cast<float>(y) / static_cast<float>(h));
    }
    out->SetPixels(pixels);
    out->Apply();
    return out;
}

// Writes a JPEG whatever format the source had. An absent source or one that does not decode gives
// false, while a failed read or write on disk throws. The raw path may also be a web address,
// since it goes through ReadBinaryFile.
bool NativeAppUtils::CompressImage(const std::string& raw_path, const std::string& tar_path, int quality, int max_width,
                                   int max_height) {
    auto bytes = ReadBinaryFile(raw_path);
    if (!bytes) return false;
    OvraEngine::Texture2D source(2, 2);
    if (!source.LoadImage(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size())) return false;
    auto scaled = ScaleTexture(source, max_width, max_height);
    std::vector<uint8_t> jpeg = scaled->EncodeToJPG(quality);
    WriteBinaryFile(tar_path, std::string(jpeg.begin(), jpeg.end()));
    return true;
}

// Returns the first IPv4 address in the order in which the system lists its interfaces, or an
// empty string when there is none or the list cannot be read.
std::string NativeAppUtils::GetLocalIP() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string result;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may have no address at all, in which case ifa_addr is null.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char buf[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) {
            result = buf;
            // Leaves the loop instead of returning, so that the list is freed below.
            break;
        }
    }
    freeifaddrs(list);
    return result;
}

void NativeAppUtils::SetWebFetcher(WebFetcher fetcher) {
    // An empty fetcher must not be wrapped: the lambda itself would count as set, pass the check
    // in Fetch and throw when called.
    if (!fetcher) {
        Fetcher() = nullptr;
        return;
    }
    // The two-argument form cannot give a reason, so the error parameter is left alone and Fetch
    // fills in its generic text.
    Fetcher() = [fetcher = std::move(fetcher)](const std::string& url, std::string& text, std::string&) {
        return fetcher(url, text);
    };
}

void NativeAppUtils::SetWebFetcherWithError(WebFetcherWithError fetcher) { Fetcher() = std::move(fetcher); }

// Returns only the first address, taken from the installed resolver if there is one and from the
// system otherwise. A failed lookup throws, and so does an empty list from either source. The
// system lookup can block the calling thread.
std::string NetWorkUtil::GetHostAddress(const std::string& host_name) {
    std::vector<std::string> addresses;
    if (HostResolver()) {
        addresses = HostResolver()(host_name);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Fixing the socket type keeps getaddrinfo from listing the same address once for each
        // type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        int rc = getaddrinfo(host_name.c_str(), nullptr, &hints, &res);
        if (rc != 0) throw std::runtime_error("GetHostAddress '" + host_name + "': " + gai_strerror(rc));
        for (addrinfo* r = res; r; r = r->ai_next) {
            char buf[INET6_ADDRSTRLEN] = {};
            // The two families keep the address at different places in their structures, so the
            // pointer is chosen by family. The buffer has the IPv6 length, which is enough for
            // both.
            const void* src = r->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr)
                                                      : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(r->ai_addr)->sin6_addr);
            if (inet_ntop(r->ai_family, src, buf, sizeof buf)) addresses.push_back(buf);
        }
        freeaddrinfo(res);
    }
    if (addresses.empty()) throw std::runtime_error("GetHostAddress '" + host_name + "': no address");
    OvraEngine::Debug::Log(OvraEngine::Format("GetHostAddresses, host:{0}, ip:{1}", host_name, addresses[0]));
    return addresses[0];
}

void NetWorkUtil::SetResolver(Resolver resolver) { HostResolver() = std::move(resolver); }

namespace {
int GetSizeLua(lua_State* L) {
    // Lua receives the width and height as two return values, since scripts cannot pass the
    // reference parameters that GetSize fills.
    return lua::ManualCall(L, [](lua::Call& call) {
        int w = 0, h = 0;
        NativeAppUtils::GetSize(call.Arg<int>(1), call.Arg<int>(2), call.Arg<int>(3), call.Arg<int>(4), w, h);
        call.Success();
        call.Push(w);
        call.Push(h);
    });
}
}  // namespace

// The strings are the names scripts call, so changing one breaks its callers. The setters for the
// fetcher, clock and resolver are not registered and stay with native code, and scripts check
// visible text against the default font only.
void RegisterNativeUtilClasses(lua_State* L) {
    using U = NativeAppUtils;
    lua::Class<void>(L, "NativeAppUtils")
        .Static("IsRunningIn32Bit", &U::IsRunningIn32Bit)
        .Static("GetCommandLine", &U::GetCommandLine)
        .Static("IsFileExists", &U::IsFileExists)
        .Static("ReadFile", &U::ReadFile)
        .Static("ReadBinaryFile", &U::ReadBinaryFile)
        .Static("WriteFile", &U::WriteFile)
        .Static("WriteBinaryFile", &U::WriteBinaryFile)
        .Static("DeleteFile", &U::DeleteFile)
        .Static("MoveFile", &U::MoveFile)
        .Static("CopyFile", &U::CopyFile)
        .Static("GetFileSize", &U::GetFileSize)
        .Static("IsDirectoryExists", &U::IsDirectoryExists)
        .Static("CreateDirectory", &U::CreateDirectory)
        .Static("DeleteDirectory", &U::DeleteDirectory)
        .Static("GetFiles", &U::GetFiles)
        .Static("GetDirectories", &U::GetDirectories)
        .Static("CheckDirectory", &U::CheckDirectory)
        .Static("MD5", &U::MD5)
        .Static("BinaryMD5", &U::BinaryMD5)
        .Static("MD5File", &U::MD5File)
        .Static("BinaryMD5File", &U::BinaryMD5File)
        .Static("Base64Encode", &U::Base64Encode)
        .Static("Base64Decode", &U::Base64Decode)
        .Static("ToBase64hmac", &U::ToBase64hmac)
        .Static("HamcSha1ToHex", &U::HamcSha1ToHex)
        .Static("Sha1ToHex", &U::Sha1ToHex)
        .Static("GetTimeStamp", &U::GetTimeStamp)
        .Static("GetClipBoard", &U::GetClipBoard)
        .Static("SetClipBoard", &U::SetClipBoard)
        .Static("CheckStringVisibleInFont", [](std::string s) { return U::CheckStringVisibleInFont(s, nullptr); })
        .Static("CompressImage", &U::CompressImage)
        .StaticRaw("GetSize", &GetSizeLua)
        .Static("GetLocalIP", &U::GetLocalIP);
    lua::Class<void>(L, "NetWorkUtil").Static("GetHostAddress", &NetWorkUtil::GetHostAddress);
}

}  // namespace ovra
