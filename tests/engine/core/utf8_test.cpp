/*
 * Checks conversion between UTF-8 and UTF-16, including how malformed bytes turn into U+FFFD, and
 * the encoding of single code points.
 */
#include "engine/core/utf8.h"

#include <gtest/gtest.h>

namespace {

using OvraEngine::AppendUtf8;
using OvraEngine::Utf8ToUtf16;

TEST(Utf8, DecodesToUtf16UnitsWithReplacementForBadInput) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // A cut-off sequence costs one replacement per remaining byte, but four bytes that are well
    // formed and merely decode past U+10FFFF cost one in total.
    const Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "\xE4\xB8\xAD", u"\u4E2D"},
        {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"truncated sequence: each byte left is one replacement", "a\xE4\xB8", u"a\uFFFD\uFFFD"},
        {"stray continuation byte", "\x80z", u"\uFFFDz"},
        {"beyond the last code point", "\xF7\xBF\xBF\xBF", u"\uFFFD"},
        {"empty", "", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
}

TEST(Utf8, ReusedOutputIsReplacedNotAppended) {
    std::u16string out = u"old text";
    Utf8ToUtf16("x\xC3\xA9", out);
    EXPECT_EQ(out, u"x\u00E9");
}

// The four characters need 1, 2, 3 and 4 bytes. One past the last code point is encoded as U+FFFD
// instead.
TEST(Utf8, EncodesEachLengthAndRoundTrips) {
    std::string s;
    for (char32_t c : {U'a', U'\u00E9', U'\u4E2D', U'\U0001F600'}) AppendUtf8(s, c);
    EXPECT_EQ(s, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16(s), u"a\u00E9\u4E2D\xD83D\xDE00");
    std::string bad;
    AppendUtf8(bad, 0x110000);
    EXPECT_EQ(bad, "\xEF\xBF\xBD");
}

}  // namespace
