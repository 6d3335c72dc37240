// UTF-8 ↔ UTF-16 for the places where text meets UTF-16 units (text meshes count quads per
// unit, font coverage checks units). Malformed or out-of-range input becomes U+FFFD rather than
// being dropped, so unit counts stay predictable.
#pragma once

#include <string>
#include <string_view>

namespace OvraEngine {

// Replaces `out` with the UTF-16 units of `utf8`; reuses its storage.
void Utf8ToUtf16(std::string_view utf8, std::u16string& out);
std::u16string Utf8ToUtf16(std::string_view utf8);

// Appends one code point as UTF-8 (U+FFFD for values past U+10FFFF).
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace OvraEngine
