// The masked file stream. The mask is a process setting rather than a constant so that a build
// with another mask (the build tools read OVRA_BUNDLE_MASK) can be read without recompiling.
#include <charconv>
#include <vector>

#include "framework/resources/asset_bundle_set.h"

namespace ovra::AssetBundles {

namespace {
uint8_t& MaskByte() {
    static uint8_t mask = ABFileStream::kDefaultMask;
    return mask;
}

// XOR with the same byte is its own inverse, so this both masks and unmasks: 0x41 with mask 0x0F
// gives 0x4E, and again gives 0x41. The result doesn't depend on a byte's position, so reads may
// start anywhere in a file.
void Apply(uint8_t* bytes, size_t count) {
    const uint8_t m = MaskByte();
    for (size_t i = 0; i < count; ++i) bytes[i] ^= m;
}
}  // namespace

uint8_t ABFileStream::Mask() { return MaskByte(); }
void ABFileStream::SetMask(uint8_t mask) { MaskByte() = mask; }

// Accepts decimal or 0x-prefixed hexadecimal from 0 to 255: "31" and "0x1F" both give 31, while
// "256", "12z" and a bare "0x" give nullopt.
std::optional<uint8_t> ABFileStream::ParseMask(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || ptr != text.data() + text.size() || value > 0xFF) return std::nullopt;
    return static_cast<uint8_t>(value);
}

int ABFileStream::Read(uint8_t* buffer, int offset, int count) {
    const int n = FileStream::Read(buffer, offset, count);
    // Unmasks just the bytes that arrived; the rest of the buffer keeps its content after a short
    // read.
    if (n > 0) Apply(buffer + offset, static_cast<size_t>(n));
    return n;
}

bool ABFileStream::Write(const uint8_t* buffer, int offset, int count) {
    // Unusable arguments go straight to the base class, which decides the answer, before a vector
    // is built from them.
    if (!buffer || offset < 0 || count <= 0) return FileStream::Write(buffer, offset, count);
    // Masking works on a copy because the caller's buffer is const; the copy starts at offset,
    // hence the 0 passed below.
    std::vector<uint8_t> masked(buffer + offset, buffer + offset + count);
    Apply(masked.data(), masked.size());
    return FileStream::Write(masked.data(), 0, count);
}

std::string& ABFileStream::Encrypt(std::string& bytes) {
    Apply(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

std::string& ABFileStream::Decrypt(std::string& bytes) { return Encrypt(bytes); }

IndexBytes& ABFileStream::Decrypt(IndexBytes& bytes) {
    Apply(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

}  // namespace ovra::AssetBundles
