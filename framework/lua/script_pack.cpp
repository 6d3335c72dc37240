#include "framework/lua/script_pack.h"

#include <algorithm>
#include <cstring>

#include "lua/runtime/runtime.h"

namespace ovra::scriptpack {

size_t CountCharacters(std::string_view utf8) {
    // Counted the way the reader walks a name: by lead bytes.
    size_t n = 0;
    for (size_t p = 0; p < utf8.size(); ++n) {
        const unsigned char c = static_cast<unsigned char>(utf8[p]);
        const size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
        p += std::min(len, utf8.size() - p);
    }
    return n;
}

namespace {
void AppendInt(std::string& out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
int32_t ReadInt(std::string_view s, size_t pos) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(s[pos + i])) << (8 * i);
    return static_cast<int32_t>(u);
}
// Bytes of UTF-8 text holding `chars` code points from `pos`; npos when the data ends first.
size_t BytesForCharacters(std::string_view s, size_t pos, int32_t chars) {
    // The lead byte alone gives a character's length: the byte after the name is the data
    // length, which may look like a continuation byte.
    size_t p = pos;
    for (int32_t k = 0; k < chars; ++k) {
        if (p >= s.size()) return std::string_view::npos;
        const unsigned char c = static_cast<unsigned char>(s[p]);
        const size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
        if (len > s.size() - p) return std::string_view::npos;
        p += len;
    }
    return p - pos;
}
}  // namespace

void AppendRecord(std::string& pack, std::string_view name, std::string_view data) {
    AppendInt(pack, static_cast<int32_t>(CountCharacters(name)));
    pack.append(name);
    AppendInt(pack, static_cast<int32_t>(data.size()));
    pack.append(data);
}

ReadResult ReadRecords(std::string_view pack,
                       const std::function<void(std::string name, std::string_view data)>& record) {
    ReadResult r;
    size_t pos = 0;
    auto bad = [&](const char* which, int32_t value, size_t at) {
        r.end = ReadEnd::BadLength;
        r.error = std::string(which) + " length " + std::to_string(value) + " at byte " + std::to_string(at) +
                  " does not fit the " + std::to_string(pack.size()) + " bytes of the pack";
        return r;
    };
    while (pos < pack.size()) {
        if (pack.size() - pos < 4) {
            r.end = ReadEnd::Truncated;
            return r;
        }
        const int32_t nameChars = ReadInt(pack, pos);
        const size_t nameAt = pos;
        pos += 4;
        // A character takes at least one byte, so a length beyond the remaining bytes is never valid.
        if (nameChars < 0 || static_cast<size_t>(nameChars) > pack.size() - pos) return bad("name", nameChars, nameAt);
        const size_t nameBytes = BytesForCharacters(pack, pos, nameChars);
        if (nameBytes == std::string_view::npos) return bad("name", nameChars, nameAt);
        std::string name(pack.substr(pos, nameBytes));
        pos += nameBytes;
        if (pack.size() - pos < 4) {
            r.end = ReadEnd::Truncated;
            return r;
        }
        const int32_t dataLen = ReadInt(pack, pos);
        const size_t dataAt = pos;
        pos += 4;
        if (dataLen < 0 || static_cast<size_t>(dataLen) > pack.size() - pos) return bad("data", dataLen, dataAt);
        record(std::move(name), pack.substr(pos, static_cast<size_t>(dataLen)));
        pos += static_cast<size_t>(dataLen);
        ++r.records;
    }
    return r;
}

bool PackSource(std::string_view source, std::string& packed, std::string& error) {
    // The packer gets its own copy and its output is copied back: its buffer is reused by the
    // next call.
    std::string input(source);
    const char* out = nullptr;
    size_t outSize = 0;
    int rc = luaLS_pack(input.data(), input.size(), &out, &outSize);
    if (rc != 0) {
        switch (rc) {
            case 2: error = "precompiled bytecode is not accepted"; break;
            case 3: error = "the script is too large to pack"; break;
            default: error = "the packer refused the input (code " + std::to_string(rc) + ")"; break;
        }
        return false;
    }
    packed.assign(out, outSize);
    return true;
}

}  // namespace ovra::scriptpack
