// The packed script form and its loader (format in runtime.h).
#include <lz4.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "lua/runtime/runtime.h"

namespace {

constexpr std::string_view kMagic = "OVRALUA1 ";
// Sources below this size are stored as they are: compressing them saves nothing worth the
// header and the decompression.
constexpr size_t kCompressFrom = 512;

bool IsBytecode(const char* p, size_t n) { return n > 0 && p[0] == LUA_SIGNATURE[0]; }

// Parses the header; on success sets mode, raw size and where the payload starts.
bool ParseHeader(std::string_view in, char& mode, size_t& rawSize, size_t& payload) {
    if (in.substr(0, kMagic.size()) != kMagic) return false;
    size_t pos = kMagic.size();
    if (pos + 2 > in.size()) return false;
    mode = in[pos];
    if ((mode != 'R' && mode != 'Z') || in[pos + 1] != ' ') return false;
    pos += 2;
    size_t nl = in.find('\n', pos);
    if (nl == std::string_view::npos) return false;
    auto [ptr, ec] = std::from_chars(in.data() + pos, in.data() + nl, rawSize);
    if (ec != std::errc() || ptr != in.data() + nl) return false;
    payload = nl + 1;
    return true;
}

}  // namespace

extern "C" {

int luaLS_loadbuffer(lua_State* L, const char* buff, size_t size, const char* name) {
    if (!buff) {
        lua_pushstring(L, "no script bytes");
        return LUA_ERRSYNTAX;
    }
    std::string_view in(buff, size);
    char mode = 0;
    size_t rawSize = 0, payload = 0;
    if (!ParseHeader(in, mode, rawSize, payload)) {
        // Plain text (an override file or a string); text mode refuses bytecode.
        return luaL_loadbufferx(L, buff, size, name, "t");
    }
    if (mode == 'R') {
        if (size - payload != rawSize) {
            lua_pushfstring(L, "%s: packed script is truncated", name ? name : "?");
            return LUA_ERRSYNTAX;
        }
        return luaL_loadbufferx(L, buff + payload, rawSize, name, "t");
    }
    // lz4 expands a block at most 255 times; a larger claim is a damaged header, not a reason to
    // allocate.
    if (rawSize > static_cast<size_t>(LZ4_MAX_INPUT_SIZE) || rawSize > (size - payload) * 255 + 16) {
        lua_pushfstring(L, "%s: packed script is damaged", name ? name : "?");
        return LUA_ERRSYNTAX;
    }
    std::string raw(rawSize, '\0');
    int got = LZ4_decompress_safe(buff + payload, raw.data(), static_cast<int>(size - payload),
                                  static_cast<int>(rawSize));
    if (got < 0 || static_cast<size_t>(got) != rawSize) {
        lua_pushfstring(L, "%s: packed script is damaged", name ? name : "?");
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbufferx(L, raw.data(), raw.size(), name, "t");
}

int luaLS_pack(const char* src, size_t size, const char** out, size_t* outSize) {
    thread_local std::string packed;
    if (!src || !out || !outSize) return 1;
    if (IsBytecode(src, size)) return 2;
    if (size > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return 3;
    packed.clear();
    std::string compressed;
    if (size >= kCompressFrom) {
        compressed.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(size))));
        int n = LZ4_compress_default(src, compressed.data(), static_cast<int>(size),
                                     static_cast<int>(compressed.size()));
        compressed.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    bool useZ = !compressed.empty() && compressed.size() < size;
    packed.append(kMagic);
    packed.push_back(useZ ? 'Z' : 'R');
    packed.push_back(' ');
    packed.append(std::to_string(size));
    packed.push_back('\n');
    if (useZ)
        packed.append(compressed);
    else
        packed.append(src, size);
    *out = packed.data();
    *outSize = packed.size();
    return 0;
}

}  // extern "C"
