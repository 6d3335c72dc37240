/*
 * Converts UTF-8 text to UTF-16 and appends single code points as UTF-8. Decoding copies the
 * leading ASCII run first, then takes one sequence at a time, its length chosen by the lead byte.
 */
#include "engine/core/utf8.h"

namespace OvraEngine {

void Utf8ToUtf16(std::string_view s, std::u16string& out) {
    out.clear();
    // Most interface text is ASCII: copy that run without decoding.
    size_t ascii = 0;
    while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
    out.resize(ascii);
    for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char16_t>(s[i]);
    if (ascii == s.size()) return;
    // The byte count is an upper bound for units: four bytes give at most two units, shorter
    // sequences one.
    out.reserve(s.size());
    for (size_t i = ascii; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // These defaults stand when the lead byte fits no pattern or the sequence would run past
        // the end: one U+FFFD, and decoding resumes at the next byte.
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        // The four-byte form carries 21 bits and can reach 0x1FFFFF, past the last code point.
        if (cp > 0x10FFFF) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, whose upper bits give 0xD83D and lower ten
            // bits 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    Utf8ToUtf16(utf8, out);
    return out;
}

void AppendUtf8(std::string& s, char32_t c) {
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC takes this branch and becomes the bytes E2 82 AC.
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace OvraEngine
