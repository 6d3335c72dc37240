// Module "aes.core": AES-CBC with PKCS#7 padding over OpenSSL.
//   aes.encrypt(key, plain [, iv]) -> cipher
//   aes.decrypt(key, cipher [, iv]) -> plain, or nil and a message for a wrong key/damaged data
// The key is 16, 24 or 32 bytes (AES-128/192/256). Without an explicit 16-byte iv, encrypt draws a
// random one and puts it in front of the cipher text, and decrypt reads it from there, so the same
// text never encrypts the same way twice.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>

#include "lua/runtime/runtime.h"

namespace {

const EVP_CIPHER* CipherFor(lua_State* L, size_t keyLen) {
    switch (keyLen) {
        case 16: return EVP_aes_128_cbc();
        case 24: return EVP_aes_192_cbc();
        case 32: return EVP_aes_256_cbc();
        default: luaL_error(L, "aes: key must be 16, 24 or 32 bytes"); return nullptr;
    }
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Runs the cipher; answers false on failure. No Lua error may be raised while ctx is alive.
bool Run(bool enc, const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
         const unsigned char* in, size_t n, std::string& out) {
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, enc ? 1 : 0) != 1) return false;
    out.resize(n + 32);
    int len1 = 0, len2 = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len1, in,
                         static_cast<int>(n)) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len1, &len2) != 1)
        return false;
    out.resize(static_cast<size_t>(len1 + len2));
    return true;
}

int Crypt(lua_State* L, bool enc) {
    size_t keyLen = 0, n = 0, ivLen = 0;
    const auto* key = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &keyLen));
    const auto* in = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 2, &n));
    const char* ivArg = luaL_optlstring(L, 3, nullptr, &ivLen);
    if (ivArg && ivLen != 16) return luaL_error(L, "aes: iv must be 16 bytes");
    if (n > 0x7fff0000u) return luaL_error(L, "aes: input too large");
    const EVP_CIPHER* cipher = CipherFor(L, keyLen);
    unsigned char iv[16];
    std::string prefix;
    if (ivArg) {
        std::copy(ivArg, ivArg + 16, iv);
    } else if (enc) {
        if (RAND_bytes(iv, 16) != 1) return luaL_error(L, "aes: no random iv available");
        prefix.assign(reinterpret_cast<char*>(iv), 16);
    } else {
        if (n < 16) {
            lua_pushnil(L);
            lua_pushstring(L, "aes: cipher text too short");
            return 2;
        }
        std::copy(in, in + 16, iv);
        in += 16;
        n -= 16;
    }
    bool ok = false;
    {
        std::string out;
        ok = Run(enc, cipher, key, iv, in, n, out);
        if (ok) {
            prefix += out;
            lua_pushlstring(L, prefix.data(), prefix.size());
        }
    }
    if (ok) return 1;
    lua_pushnil(L);
    lua_pushstring(L, enc ? "aes: encryption failed" : "aes: wrong key or damaged cipher text");
    return 2;
}

int LEncrypt(lua_State* L) { return Crypt(L, true); }
int LDecrypt(lua_State* L) { return Crypt(L, false); }

}  // namespace

extern "C" int luaopen_aes_core(lua_State* L) {
    static const luaL_Reg kFuncs[] = {{"encrypt", LEncrypt}, {"decrypt", LDecrypt}, {nullptr, nullptr}};
    luaL_newlib(L, kFuncs);
    return 1;
}
