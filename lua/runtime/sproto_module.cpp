// Module "sproto.core": a compact binary record format for messages between client and server.
//
//   core.encode(layout, values) -> bytes      layout: a string, one letter per field:
//                                               'i' integer (zig-zag varint), 'd' double (8 bytes LE),
//                                               'b' boolean (1 byte), 's' string (varint length + bytes)
//                                             values: an array with one value per letter
//   core.decode(layout, bytes) -> values      the array back; errors on damaged or short input
//   core.pack(bytes) -> packed                zero packing: each group of 8 bytes becomes a bit mask
//   core.unpack(packed) -> bytes              of its non-zero bytes followed by those bytes (the
//                                             last group is padded with zeros)
// A nil field encodes as the field's zero value.
#include <cstdint>
#include <cstring>
#include <string>

#include "lua/runtime/runtime.h"

namespace {

// Emits seven bits per byte, low bits first, with the top bit set on each byte but the last: 300
// becomes 0xAC 0x02. The do loop makes 0 still take one byte.
void PutVarint(luaL_Buffer* b, uint64_t v) {
    do {
        auto byte = static_cast<unsigned char>(v & 0x7f);
        v >>= 7;
        if (v) byte |= 0x80;
        luaL_addchar(b, static_cast<char>(byte));
    } while (v);
}

// Reads what PutVarint writes and moves p past it. Answers false when the input ends in mid-number
// or when ten bytes in a row (shifts 0 to 63) carry the continuation bit.
bool GetVarint(const unsigned char*& p, const unsigned char* end, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p >= end) return false;
        unsigned char byte = *p++;
        v |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

int Encode(lua_State* L) {
    size_t nf = 0;
    const char* layout = luaL_checklstring(L, 1, &nf);
    luaL_checktype(L, 2, LUA_TTABLE);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (size_t i = 0; i < nf; ++i) {
        // Raw access skips metamethods, and a missing element comes back as nil. Each case below
        // pops the value before it adds to the buffer, because luaL_Buffer may keep an item of its
        // own on the stack and needs the stack level unchanged between its calls.
        lua_rawgeti(L, 2, static_cast<lua_Integer>(i + 1));
        switch (layout[i]) {
            case 'i': {
                auto v = static_cast<int64_t>(lua_isnil(L, -1) ? 0 : luaL_checkinteger(L, -1));
                lua_pop(L, 1);
                // Zig-zag moves the sign into the lowest bit so that small negative numbers stay
                // short: 3 becomes 6 and -3 becomes 5. v >> 63 is all ones for a negative v.
                PutVarint(&b, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
                break;
            }
            case 'd': {
                double d = lua_isnil(L, -1) ? 0.0 : luaL_checknumber(L, -1);
                lua_pop(L, 1);
                uint64_t u;
                std::memcpy(&u, &d, 8);
                // Shifting out the bytes gives little-endian order whatever the host's own byte
                // order is.
                for (int k = 0; k < 8; ++k) luaL_addchar(&b, static_cast<char>((u >> (8 * k)) & 0xff));
                break;
            }
            case 'b': {
                // Lua truth applies: nil and false encode as 0, any other value as 1, the number 0
                // included.
                int v = lua_toboolean(L, -1);
                lua_pop(L, 1);
                luaL_addchar(&b, v ? 1 : 0);
                break;
            }
            case 's': {
                size_t n = 0;
                const char* s = lua_isnil(L, -1) ? "" : luaL_checklstring(L, -1, &n);
                std::string copy(s, n);  // the value is popped before the buffer grows
                lua_pop(L, 1);
                PutVarint(&b, n);
                luaL_addlstring(&b, copy.data(), copy.size());
                break;
            }
            default: return luaL_error(L, "sproto: unknown field type '%c'", layout[i]);
        }
    }
    luaL_pushresult(&b);
    return 1;
}

// Walks the input with p, which is checked against end before each read. The bytes carry no field
// types, so the layout must be the one used for encoding. An error abandons the partly filled
// table.
int Decode(lua_State* L) {
    size_t nf = 0, n = 0;
    const char* layout = luaL_checklstring(L, 1, &nf);
    const auto* p = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 2, &n));
    const unsigned char* end = p + n;
    lua_createtable(L, static_cast<int>(nf), 0);
    for (size_t i = 0; i < nf; ++i) {
        uint64_t v = 0;
        switch (layout[i]) {
            case 'i':
                if (!GetVarint(p, end, v)) return luaL_error(L, "sproto: damaged integer at field %d", int(i + 1));
                // Undoes the zig-zag: ~(v & 1) + 1 is 0 for an even v and all ones for an odd one.
                // For v = 5, 2 ^ all ones gives -3.
                lua_pushinteger(L, static_cast<lua_Integer>((v >> 1) ^ (~(v & 1) + 1)));
                break;
            case 'd': {
                if (end - p < 8) return luaL_error(L, "sproto: damaged double at field %d", int(i + 1));
                uint64_t u = 0;
                for (int k = 0; k < 8; ++k) u |= static_cast<uint64_t>(p[k]) << (8 * k);
                p += 8;
                double d;
                std::memcpy(&d, &u, 8);
                lua_pushnumber(L, d);
                break;
            }
            case 'b':
                if (p >= end) return luaL_error(L, "sproto: damaged boolean at field %d", int(i + 1));
                lua_pushboolean(L, *p++ != 0);
                break;
            case 's':
                // The length is compared with the remaining bytes as an unsigned 64-bit number
                // before it is cast or added to p, so a huge length cannot carry p past end.
                if (!GetVarint(p, end, v) || v > static_cast<uint64_t>(end - p))
                    return luaL_error(L, "sproto: damaged string at field %d", int(i + 1));
                lua_pushlstring(L, reinterpret_cast<const char*>(p), static_cast<size_t>(v));
                p += v;
                break;
            default: return luaL_error(L, "sproto: unknown field type '%c'", layout[i]);
        }
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// The bytes 'a', 0, 0, 'b' give the mask 0x09 (bits 0 and 3) followed by 'a' and 'b'. An all-zero
// group shrinks to one byte, a group without zeros grows to nine, and empty input gives empty
// output.
int Pack(lua_State* L) {
    size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (size_t g = 0; g < n; g += 8) {
        unsigned char mask = 0;
        char bytes[8];
        int count = 0;
        for (size_t k = 0; k < 8; ++k) {
            char c = g + k < n ? s[g + k] : 0;
            if (c != 0) {
                mask |= static_cast<unsigned char>(1u << k);
                bytes[count++] = c;
            }
        }
        luaL_addchar(&b, static_cast<char>(mask));
        luaL_addlstring(&b, bytes, static_cast<size_t>(count));
    }
    luaL_pushresult(&b);
    return 1;
}

// Each mask byte yields eight output bytes, so four bytes that went through Pack come back as
// eight. Decode stops after its last field, so the added zeros do not disturb an encoded message.
int Unpack(lua_State* L) {
    size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &n));
    const unsigned char* end = p + n;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (p < end) {
        unsigned char mask = *p++;
        for (int k = 0; k < 8; ++k) {
            if (mask & (1u << k)) {
                if (p >= end) return luaL_error(L, "sproto: damaged packed data");
                luaL_addchar(&b, static_cast<char>(*p++));
            } else {
                luaL_addchar(&b, 0);
            }
        }
    }
    luaL_pushresult(&b);
    return 1;
}

}  // namespace

extern "C" int luaopen_sproto_core(lua_State* L) {
    // The null pair ends the list for luaL_newlib.
    static const luaL_Reg kFuncs[] = {{"encode", Encode}, {"decode", Decode}, {"pack", Pack},
                                      {"unpack", Unpack}, {nullptr, nullptr}};
    luaL_newlib(L, kFuncs);
    return 1;
}
