// Small stateless helpers shared by the scripts and native code: files and folders, digests and
// Base64, the time stamp, the clipboard, font coverage, JPEG compression with down-scaling and
// the local address.
//
// Texts are UTF-8; byte arrays are std::string (binary-safe). Failures of the file and folder
// operations throw std::runtime_error with the platform's message, except where a result for the
// missing case is documented.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

namespace OvraEngine {
class Font;
class Texture2D;
}  // namespace OvraEngine

namespace ovra {

class NativeAppUtils {
public:
    static bool IsRunningIn32Bit();
    static std::string GetCommandLine();

    static bool IsFileExists(const std::string& file_name);
    // "://" locations go through the web fetcher (SetWebFetcher); "" on any failure.
    static std::string ReadFile(const std::string& file_name);
    static std::optional<std::string> ReadBinaryFile(const std::string& file_name);
    // The same, and on failure `error` says why (the web loader's text for "://" locations,
    // "file not exist " for a missing plain file).
    static std::optional<std::string> ReadBinaryFileWithError(const std::string& file_name, std::string& error);
    static void WriteFile(const std::string& file_name, const std::string& content);
    static void WriteBinaryFile(const std::string& file_name, const std::string& content);
    static void DeleteFile(const std::string& file_name);
    static void MoveFile(const std::string& file_name, const std::string& new_file_name);
    static void CopyFile(const std::string& file_name, const std::string& new_file_name);
    static int64_t GetFileSize(const std::string& file_name);

    static bool IsDirectoryExists(const std::string& path);
    static void CreateDirectory(const std::string& path);
    static void DeleteDirectory(const std::string& path);
    static std::vector<std::string> GetFiles(const std::string& path);
    static std::vector<std::string> GetDirectories(const std::string& path);
    static void CheckDirectory(const std::string& path);

    static std::string MD5(const std::string& data);        // 32 lower-case hex digits
    static std::string BinaryMD5(const std::string& data);  // 16 bytes
    // Both throw std::runtime_error("md5file() fail, error:" + cause).
    static std::string MD5File(const std::string& filename);
    static std::string BinaryMD5File(const std::string& filename);
    static std::string Base64Encode(const std::string& bytes);
    // Throws std::invalid_argument for text that is not Base64.
    static std::string Base64Decode(const std::string& content);
    static std::string ToBase64hmac(const std::string& strText, const std::string& strKey);
    static std::string HamcSha1ToHex(const std::string& strText, const std::string& strKey);
    static std::string Sha1ToHex(const std::string& strText);

    // Seconds since 1970-01-01 00:00 UTC with the fraction, from the time source.
    static double GetTimeStamp();
    // Tests replace the wall clock; null restores it.
    static void SetTimeSource(std::function<double()> source);

    // A process-local clipboard: headless players have no system clipboard.
    static std::string GetClipBoard();
    static void SetClipBoard(const std::string& text);

    // Every UTF-16 unit of `str` has a glyph with a positive advance in `font` (the default font
    // when null).
    static bool CheckStringVisibleInFont(const std::string& str, OvraEngine::Font* font);

    // False when `raw_path` is missing or does not decode as an image.
    static bool CompressImage(const std::string& raw_path, const std::string& tar_path, int quality, int max_width,
                              int max_height);
    static std::unique_ptr<OvraEngine::Texture2D> ScaleTexture(const OvraEngine::Texture2D& source, int max_width,
                                                               int max_height);
    // The largest size inside the box with the current aspect ratio, never enlarged; 0 x 0 for
    // an empty current size.
    static void GetSize(int tar_width, int tar_height, int cur_width, int cur_height, int& new_width,
                        int& new_height);

    static std::string GetLocalIP();

    // The engine's web loader for "://" locations: fills `text` and answers true, or false on an
    // error. Unset: every such location reads as an error.
    using WebFetcher = std::function<bool(const std::string& url, std::string& text)>;
    static void SetWebFetcher(WebFetcher fetcher);
    // A loader that also tells why a fetch failed, in `error`; that text reaches the callers'
    // messages (a plain WebFetcher's failures read "web request failed").
    using WebFetcherWithError = std::function<bool(const std::string& url, std::string& text, std::string& error)>;
    static void SetWebFetcherWithError(WebFetcherWithError fetcher);
};

class NetWorkUtil {
public:
    // Throws std::runtime_error when the name does not resolve.
    static std::string GetHostAddress(const std::string& host_name);
    // Tests replace the resolver (answers the addresses in order); null restores getaddrinfo.
    using Resolver = std::function<std::vector<std::string>(const std::string& host)>;
    static void SetResolver(Resolver resolver);
};

// Script classes "NativeAppUtils" and "NetWorkUtil".
void RegisterNativeUtilClasses(lua_State* L);

}  // namespace ovra
