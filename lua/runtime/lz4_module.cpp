// Module "lz4": one-shot compression of strings over liblz4.
//   lz4.compress(s [, acceleration]) -> block   a 4-byte little-endian raw size, then one lz4 block
//   lz4.decompress(block) -> s                  errors on damaged input
//   lz4.block_compress(s) / lz4.block_decompress(block, raw_size)   bare blocks, no size prefix
#include <lz4.h>

#include <cstdint>
#include <string>

#include "lua/runtime/runtime.h"

namespace {

// Compresses and restores Lua strings in one call each, with a shared worker per direction and
// thin entry points that choose the framing. The prefixed form stores the raw size so decompress
// can size its output; for bare blocks the caller must remember it. Output is written straight
// into a Lua-owned buffer, so an error raised midway leaves nothing to free by hand.
int Compress(lua_State* L, bool prefixed) {
    size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    int accel = static_cast<int>(luaL_optinteger(L, 2, 1));
    if (n > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return luaL_error(L, "lz4: input too large");
    // The bound is the worst case for incompressible data, so the output always has room.
    int bound = LZ4_compressBound(static_cast<int>(n));
    size_t head = prefixed ? 4 : 0;
    luaL_Buffer b;
    char* out = luaL_buffinitsize(L, &b, head + static_cast<size_t>(bound));
    if (prefixed) {
        auto u = static_cast<uint32_t>(n);
        // Written byte by byte to be independent of host byte order: 300 becomes 44, 1, 0, 0,
        // since 44 + 1 * 256 = 300.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((u >> (8 * i)) & 0xff);
    }
    int got = LZ4_compress_fast(s, out + head, static_cast<int>(n), bound, accel < 1 ? 1 : accel);
    if (got <= 0 && n > 0) return luaL_error(L, "lz4: compression failed");
    luaL_pushresultsize(&b, head + static_cast<size_t>(got));
    return 1;
}

int Decompress(lua_State* L, const char* s, size_t n, lua_Integer raw) {
    if (raw < 0 || raw > LZ4_MAX_INPUT_SIZE * 255LL) return luaL_error(L, "lz4: bad raw size");
    luaL_Buffer b;
    char* out = luaL_buffinitsize(L, &b, static_cast<size_t>(raw));
    int got = LZ4_decompress_safe(s, out, static_cast<int>(n), static_cast<int>(raw));
    // The decoded length must match exactly; a block that yields fewer bytes than announced is
    // refused too.
    if (got < 0 || got != raw) return luaL_error(L, "lz4: damaged input");
    luaL_pushresultsize(&b, static_cast<size_t>(got));
    return 1;
}

int LCompress(lua_State* L) { return Compress(L, true); }
int LBlockCompress(lua_State* L) { return Compress(L, false); }
int LDecompress(lua_State* L) {
    size_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &n));
    if (n < 4) return luaL_error(L, "lz4: damaged input");
    // The top byte is cast before shifting because a value of 128 or more, shifted by 24 as an
    // int, would reach the sign bit.
    uint32_t raw = s[0] | (s[1] << 8) | (s[2] << 16) | (static_cast<uint32_t>(s[3]) << 24);
    return Decompress(L, reinterpret_cast<const char*>(s) + 4, n - 4, raw);
}
int LBlockDecompress(lua_State* L) {
    size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    return Decompress(L, s, n, luaL_checkinteger(L, 2));
}

}  // namespace

extern "C" int luaopen_lz4(lua_State* L) {
    static const luaL_Reg kFuncs[] = {{"compress", LCompress},
                                      {"decompress", LDecompress},
                                      {"block_compress", LBlockCompress},
                                      {"block_decompress", LBlockDecompress},
                                      {nullptr, nullptr}};
    luaL_newlib(L, kFuncs);
    return 1;
}
