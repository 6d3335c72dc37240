/*
 * Checks the text generator, which turns a string and its settings into quads, character records
 * and line records, and then the Text component built on it. The generator keeps one quad of four
 * vertices for each visible UTF-16 unit, even for blanks, tags and line ends, so a unit's index
 * times four finds its quad. Tests fill the settings, call Populate and read the results, which
 * belong to the latest call. Exact coordinates rest on the metrics of the default font at size 20.
 * The component tests add the frame step that rebuilds the mesh when the text has changed.
 */
#include <random>

#include "engine/ui/font.h"
#include "engine/ui/text.h"
#include "engine/ui/text_generator.h"
#include "tests/engine/ui/ui_test_util.h"

namespace OvraEngine::testing {
namespace {

// DejaVu Sans at 20 px (hinted): a = adv 12, box x 1..11 y 0..11; b = adv 13, x 1..12 y 0..15;
// blank = adv 6; c = adv 11, x 1..10, y 0..11; W = adv 20; line height 23, ascent 19.
class TextGenTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        font = Font::GetDefault();
        // A fatal failure during setup stops the test body from running, so the tests can use the
        // font without checking it.
        ASSERT_NE(font, nullptr);
        settings.font = font;
        settings.fontSize = 20;
        settings.pivot = Vector2(0, 1);  // the rectangle spans x 0..w, y -h..0
        // Roomy enough that short strings neither wrap nor get cut; tests about limits shrink it.
        settings.generationExtents = Vector2(500, 500);
        settings.color = Color::white;
    }
    Vector3 V(int i) const { return gen.verts()[static_cast<size_t>(i)].position; }
    // A unit that draws nothing still has four vertices, all at one point. They are compared with
    // each other, so the place of that point is left open.
    void ExpectZeroQuad(int q) const {
        for (int k = 1; k < 4; ++k) ExpectNear(V(4 * q + k), V(4 * q));
    }
    // Arguments are left, top, right, bottom for the quad at index q. y points up, so top is the
    // larger value.
    void ExpectQuad(int q, float l, float t, float r, float b) const {
        ExpectNear(V(4 * q + 0), Vector3(l, t, 0));  // top-left
        ExpectNear(V(4 * q + 1), Vector3(r, t, 0));  // top-right
        ExpectNear(V(4 * q + 2), Vector3(r, b, 0));  // bottom-right
        ExpectNear(V(4 * q + 3), Vector3(l, b, 0));  // bottom-left
    }
    Font* font = nullptr;
    TextGenerationSettings settings;
    TextGenerator gen;
};

TEST_F(TextGenTest, FixedFontMetrics) {
    CharacterInfo a;
    ASSERT_TRUE(font->GetCharacterInfo('a', a, 20));
    EXPECT_EQ(a.advance, 12);
    EXPECT_EQ(a.minX, 1);
    EXPECT_EQ(a.maxX, 11);
    EXPECT_EQ(a.maxY, 11);
    EXPECT_FLOAT_EQ(font->LineHeight(20), 23);
    EXPECT_FLOAT_EQ(font->Ascent(20), 19);
    EXPECT_FALSE(font->GetCharacterInfo(0x4E2D, a, 20));  // no CJK in this font
}

TEST_F(TextGenTest, OneQuadPerCharacterTopLeftTopRightBottomRightBottomLeft) {
    ASSERT_TRUE(gen.Populate("ab c", settings));
    // Four units, the blank included, times four vertices.
    ASSERT_EQ(gen.vertexCount(), 16);
    ExpectQuad(0, 1, -8, 11, -19);   // a at pen 0, baseline -19
    ExpectQuad(1, 13, -4, 24, -19);  // b at pen 12
    ExpectZeroQuad(2);               // the blank
    ExpectNear(V(8), Vector3(25, -19, 0));
    // The pen stands at 12 + 13 + 6 = 31, and the box of c adds 1 and 10. Its top is the baseline
    // plus 11.
    ExpectQuad(3, 32, -8, 41, -19);  // c at pen 31
    // The extra record marks the place after the last character, where a caret would go.
    EXPECT_EQ(gen.characterCount(), 5);  // one more than the length
    // The cursor's y is the top of the line, not the baseline.
    ExpectNear(gen.characters()[3].cursorPos, Vector2(31, 0));
    EXPECT_FLOAT_EQ(gen.characters()[3].charWidth, 11);
    ExpectNear(gen.characters()[4].cursorPos, Vector2(42, 0));
}

TEST_F(TextGenTest, TagsAndLineEndsGetZeroSizeQuadsAndColourApplies) {
    const std::string text = "a<color=#ff0000>b</color>\nc";
    ASSERT_TRUE(gen.Populate(text, settings));
    // Units: a 1, opening tag 15, b 1, closing tag 8, line end 1, c 1.
    ASSERT_EQ(gen.vertexCount(), 27 * 4);
    for (int q = 1; q <= 15; ++q) ExpectZeroQuad(q);   // <color=#ff0000>
    for (int q = 17; q <= 25; ++q) ExpectZeroQuad(q);  // </color> and the line end
    // Same place as in the plain "ab", so the tag moved the pen by nothing.
    ExpectQuad(16, 13, -4, 24, -19);                    // b follows a directly
    const Color32 red = gen.verts()[16 * 4].color;
    EXPECT_EQ(red, Color32(255, 0, 0, 255));
    EXPECT_EQ(gen.verts()[0].color, Color32(255, 255, 255, 255));
    // After the closing tag the colour from the settings is back.
    EXPECT_EQ(gen.verts()[26 * 4].color, Color32(255, 255, 255, 255));
    ExpectQuad(26, 1, -31, 10, -42);  // c on the second line, 23 lower
    ASSERT_EQ(gen.lineCount(), 2);
    // Line starts count tag units as well, so they index the original string and not just the
    // drawn characters.
    EXPECT_EQ(gen.lines()[1].startCharIdx, 26);
    EXPECT_FLOAT_EQ(gen.lines()[1].topY, -23);
    EXPECT_EQ(gen.lines()[1].height, 23);
}

TEST_F(TextGenTest, UnknownOrUnbalancedTagsStayText) {
    settings.richText = true;
    ASSERT_TRUE(gen.Populate("<foo>", settings));
    // Opposite corners of a quad are equal just when it has no size, so this tells a drawn glyph
    // from a swallowed tag.
    EXPECT_FALSE(gen.verts()[4 * 1].position == gen.verts()[4 * 1 + 2].position);  // 'f' is drawn
    ASSERT_TRUE(gen.Populate("</b>", settings));
    EXPECT_FALSE(gen.verts()[4 * 1].position == gen.verts()[4 * 1 + 2].position);  // '/' is drawn
    // With rich text off, even a valid tag is plain text.
    settings.richText = false;
    ASSERT_TRUE(gen.Populate("<b>", settings));
    EXPECT_FALSE(gen.verts()[4 * 1].position == gen.verts()[4 * 1 + 2].position);
}

TEST_F(TextGenTest, SizeAndBoldTagsChangeTheGlyphs) {
    ASSERT_TRUE(gen.Populate("<size=40>a</size>a", settings));
    // The first a is at index 9. The closing tag fills 10..16, which puts the second a at 17.
    const int big = 9, small = 17;  // "<size=40>" is 9 units, "</size>" 7
    ASSERT_EQ(gen.vertexCount(), 18 * 4);
    const float big_w = V(4 * big + 1).x - V(4 * big).x;
    const float small_w = V(4 * small + 1).x - V(4 * small).x;
    // Hinted glyphs have whole-pixel boxes, so the ratio need not be exactly 2.
    EXPECT_GT(big_w, small_w * 1.8f);
    ASSERT_TRUE(gen.Populate("<b>a</b>a", settings));
    CharacterInfo plain, bold;
    font->GetCharacterInfo('a', plain, 20);
    font->GetCharacterInfo('a', bold, 20, FontStyle::Bold);
    EXPECT_GT(bold.advance, plain.advance);
    // The tags take 3 and 4 units, so the second a is at index 8. It starts after the bold advance
    // but with the plain bearing, which shows that the style ended at the closing tag.
    EXPECT_NEAR(V(4 * 8).x, static_cast<float>(bold.advance + plain.minX), 1e-3f);
}

TEST_F(TextGenTest, QuadTagDrawsItsBoxOnTheFirstTagCharacter) {
    const std::string text = "a<quad id=1 size=30/>b";
    ASSERT_TRUE(gen.Populate(text, settings));
    // a, 20 units of tag, and b.
    ASSERT_EQ(gen.vertexCount(), 22 * 4);
    // The line grows to hold the 30 px box: baseline at -30.
    ExpectQuad(1, 12, 0, 42, -30);
    for (int q = 2; q <= 20; ++q) ExpectZeroQuad(q);
    // The box moves the pen from 12 to 42, and b shares the lowered baseline.
    ExpectQuad(21, 43, -15, 54, -30);
    // The box's 30 above the baseline plus the font's 4 below it, 23 - 19.
    EXPECT_EQ(gen.lines()[0].height, 34);
}

TEST_F(TextGenTest, WrapsAtBlanksAndBreaksLongWords) {
    settings.generationExtents = Vector2(90, 500);
    ASSERT_TRUE(gen.Populate("aaa bbb ccc", settings));
    // "aaa bbb" needs 36 + 6 + 39 = 81 of the 90 units; with " ccc" it would be 120.
    ASSERT_EQ(gen.lineCount(), 2);
    EXPECT_EQ(gen.lines()[0].startCharIdx, 0);
    // The blank at index 7 stays with the first line, so the new one starts on the word.
    EXPECT_EQ(gen.lines()[1].startCharIdx, 8);
    EXPECT_FLOAT_EQ(gen.lines()[1].topY, -23);
    ExpectNear(gen.characters()[8].cursorPos, Vector2(0, -23));
    ExpectQuad(8, 1, -31, 10, -42);

    settings.generationExtents = Vector2(50, 500);
    ASSERT_TRUE(gen.Populate("WWWWWW", settings));
    // Each W is 20 wide, so two fit in 50. With no blank to break at, the word itself is split at
    // 2 and 4.
    ASSERT_EQ(gen.lineCount(), 3);
    EXPECT_EQ(gen.lines()[1].startCharIdx, 2);
    EXPECT_EQ(gen.lines()[2].startCharIdx, 4);

    settings.horizontalOverflow = HorizontalWrapMode::Overflow;
    ASSERT_TRUE(gen.Populate("aaa bbb ccc", settings));
    // The width is still 50 here, but overflow mode ignores it.
    EXPECT_EQ(gen.lineCount(), 1);
}

TEST_F(TextGenTest, VerticalTruncationDropsTheLinesThatDoNotFit) {
    settings.generationExtents = Vector2(500, 30);
    ASSERT_TRUE(gen.Populate("ab\ncd", settings));
    // One line of 23 fits in 30, two need 46. The first line counts a, b and its line end.
    EXPECT_EQ(gen.characterCountVisible(), 3);
    EXPECT_EQ(gen.vertexCount(), 12);
    EXPECT_EQ(gen.lineCount(), 1);
    // Cut characters keep their records: five units plus the end.
    EXPECT_EQ(gen.characterCount(), 6);
    settings.verticalOverflow = VerticalWrapMode::Overflow;
    ASSERT_TRUE(gen.Populate("ab\ncd", settings));
    EXPECT_EQ(gen.vertexCount(), 20);
    EXPECT_EQ(gen.lineCount(), 2);
    settings.verticalOverflow = VerticalWrapMode::Truncate;
    settings.generationExtents = Vector2(500, 10);
    ASSERT_TRUE(gen.Populate("ab", settings));
    // Not even one line fits in 10. That is still a success, with an empty result.
    EXPECT_EQ(gen.vertexCount(), 0);
}

TEST_F(TextGenTest, AlignmentPlacesTheBlockInTheRectangle) {
    settings.generationExtents = Vector2(200, 100);
    settings.pivot = Vector2(0.5f, 0.5f);
    settings.textAnchor = TextAnchor::MiddleCenter;
    // The line starts at -6 and the block's top is at 11.5, so the baseline is 11.5 - 19 = -7.5
    // and the glyph's top 3.5.
    ASSERT_TRUE(gen.Populate("a", settings));
    // Line width 12 centred in -100..100; block height 23 centred in -50..50.
    ExpectQuad(0, -5, 3.5f, 5, -7.5f);
    settings.textAnchor = TextAnchor::LowerRight;
    ASSERT_TRUE(gen.Populate("a", settings));
    // The line starts at 100 - 12 = 88. The block's top is -50 + 23 = -27, which puts the baseline
    // at -46.
    ExpectQuad(0, 89, -35, 99, -46);
}

TEST_F(TextGenTest, AlignByGeometryUsesTheGlyphBoxes) {
    settings.generationExtents = Vector2(100, 50);
    settings.textAnchor = TextAnchor::UpperRight;
    ASSERT_TRUE(gen.Populate("a", settings));
    EXPECT_FLOAT_EQ(V(1).x, 99);  // the advance (12) ends at the edge, the box at 11
    settings.alignByGeometry = true;
    ASSERT_TRUE(gen.Populate("a", settings));
    // Now the right side of the glyph box touches the edge, one unit further than with the
    // advance.
    EXPECT_FLOAT_EQ(V(1).x, 100);
    settings.textAnchor = TextAnchor::UpperLeft;
    ASSERT_TRUE(gen.Populate("a", settings));
    EXPECT_FLOAT_EQ(V(0).x, 0);  // the box, not the bearing, starts at the edge
}

TEST_F(TextGenTest, PreferredSizes) {
    EXPECT_FLOAT_EQ(gen.GetPreferredWidth("ab c", settings), 42);
    // Blanks at the end of a line do not widen it.
    EXPECT_FLOAT_EQ(gen.GetPreferredWidth("ab c  ", settings), 42);
    // The widest line counts, here "ab" with 12 + 13.
    EXPECT_FLOAT_EQ(gen.GetPreferredWidth("a\nab", settings), 25);
    EXPECT_FLOAT_EQ(gen.GetPreferredHeight("a\nb", settings), 46);
    settings.generationExtents = Vector2(90, 0);
    // Width 90 still wraps the text to two lines, while the extent's height of 0 does not limit
    // the answer.
    EXPECT_FLOAT_EQ(gen.GetPreferredHeight("aaa bbb ccc", settings), 46);
}

TEST_F(TextGenTest, Utf8CountsInUtf16Units) {
    // The literal is split before b because a hex escape would otherwise take the b as another
    // digit.
    ASSERT_TRUE(gen.Populate("a\xC3\xA9" "b", settings));  // a, e-acute, b
    EXPECT_EQ(gen.vertexCount(), 12);
    ASSERT_TRUE(gen.Populate("a\xF0\x9F\x98\x80" "b", settings));  // a surrogate pair
    // The four-byte character counts as two units, so there are four quads in all.
    EXPECT_EQ(gen.vertexCount(), 16);
    // The second half of the pair draws nothing, but keeps its place so that indices match the
    // UTF-16 string.
    ExpectZeroQuad(2);
    EXPECT_EQ(TextGenerator::ToUtf16("\xFF").size(), 1u);  // invalid byte: one replacement unit
}

TEST_F(TextGenTest, BestFitPicksTheLargestSizeThatFits) {
    settings.resizeTextForBestFit = true;
    settings.resizeTextMinSize = 10;
    settings.resizeTextMaxSize = 60;
    settings.generationExtents = Vector2(400, 30);
    ASSERT_TRUE(gen.Populate("a", settings));
    const int used = gen.fontSizeUsedForBestFit();
    // The half unit allows for a line that is only just higher than the rectangle.
    EXPECT_LE(font->LineHeight(used), 30.5f);
    // One size more must fail, which shows that the result is the largest fit and not just some
    // fit.
    EXPECT_GT(font->LineHeight(used + 1), 30.5f);
    EXPECT_EQ(gen.vertexCount(), 4);
}

TEST_F(TextGenTest, WithoutAFontNothingIsGenerated) {
    settings.font = nullptr;
    // A null font is reported as a failure, unlike text that merely does not fit.
    EXPECT_FALSE(gen.Populate("abc", settings));
    EXPECT_EQ(gen.vertexCount(), 0);
}

TEST_F(TextGenTest, BitmapFontUsesItsGlyphTable) {
    std::vector<CharacterInfo> table;
    for (char c : {'1', '2'}) {
        CharacterInfo ci;
        ci.index = c;
        ci.advance = 10;
        ci.minX = 0;
        ci.maxX = 8;
        ci.minY = 0;
        ci.maxY = 12;
        // A quarter of the texture's width over its full height, given corner by corner.
        ci.uvBottomLeft = Vector2(0.5f, 0);
        ci.uvTopRight = Vector2(0.75f, 1);
        ci.uvTopLeft = Vector2(0.5f, 1);
        ci.uvBottomRight = Vector2(0.75f, 0);
        table.push_back(ci);
    }
    auto digits = Font::CreateBitmapFont("digits", 14, 12, table);
    EXPECT_FALSE(digits->dynamic());
    CharacterInfo info;
    EXPECT_TRUE(digits->GetCharacterInfo('2', info));
    EXPECT_FALSE(digits->GetCharacterInfo('3', info));
    // The settings hold a plain pointer, so digits must stay alive while they are in use.
    settings.font = digits.get();
    ASSERT_TRUE(gen.Populate("132", settings));
    ExpectQuad(0, 0, 0, 8, -12);
    ExpectZeroQuad(1);  // not in the table: no glyph, no advance
    // The pen is at 10, the advance of '1' alone, since '3' added none.
    ExpectQuad(2, 10, 0, 18, -12);
    // Vertex 8 is the top-left corner of the third quad, so it must carry uvTopLeft.
    EXPECT_FLOAT_EQ(gen.verts()[8].uv0.x, 0.5f);
    EXPECT_FLOAT_EQ(gen.verts()[8].uv0.y, 1.0f);
}

TEST_F(TextGenTest, ArbitraryInputKeepsTheRecordsConsistent) {
    // Tag fragments, line ends, blanks, multi-byte and broken UTF-8 in random order and sizes.
    static const char* pieces[] = {"<b>", "</b>", "<i>", "</i>", "<color=#00ff00>", "</color>", "<size=5>",
                                   "<size=300>", "</size>", "<quad size=12/>", "<quad", "<", ">", "/>", "\n", " ",
                                   "\t", "word", "W", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                   "\xFF", "\xC3", "<material=1>", "</material>", "<color=nope>"};
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // From 0 to 39 pieces, so empty text occurs too.
        const int parts = static_cast<int>(rng() % 40);
        for (int i = 0; i < parts; ++i) text += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        settings.generationExtents = Vector2(static_cast<float>(rng() % 300), static_cast<float>(rng() % 200));
        settings.horizontalOverflow = rng() % 2 ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow;
        settings.verticalOverflow = rng() % 2 ? VerticalWrapMode::Truncate : VerticalWrapMode::Overflow;
        settings.textAnchor = static_cast<TextAnchor>(rng() % 9);
        settings.fontSize = static_cast<int>(rng() % 60) - 5;  // zero and negative sizes too
        settings.resizeTextForBestFit = rng() % 5 == 0;
        // Populate must succeed for whatever text comes up, as long as there is a font. The text
        // is printed on failure.
        ASSERT_TRUE(gen.Populate(text, settings)) << text;
        // Counted in UTF-16 units, because the records are; the byte length would be too large for
        // multi-byte text.
        const int units = static_cast<int>(TextGenerator::ToUtf16(text).size());
        EXPECT_EQ(gen.characterCount(), units + 1) << text;
        // Truncation may lower the visible count, but the vertices must keep in step with it.
        EXPECT_EQ(gen.vertexCount(), 4 * gen.characterCountVisible()) << text;
        EXPECT_LE(gen.characterCountVisible(), units) << text;
        EXPECT_EQ(static_cast<int>(gen.verts().size()), gen.vertexCount()) << text;
        // Equality is allowed, because a line end as the last unit opens an empty line that starts
        // past the text.
        for (const UILineInfo& l : gen.lines()) EXPECT_LE(l.startCharIdx, units) << text;
    }
}

class TextComponentTest : public UITest {};

TEST_F(TextComponentTest, RebuildsItsMeshAfterLateUpdateWithTheQuadLayout) {
    Canvas* canvas = MakeCanvas();
    RectTransform* rt = MakeRect("label", dynamic_cast<RectTransform*>(canvas->transform()), Vector2(300, 100));
    Text* text = rt->gameObject()->AddComponent<Text>();
    text->set_fontSize(20);
    text->set_text("ab c");
    // The setters only mark the mesh as out of date; it is built during the frame.
    EXPECT_TRUE(text->verticesDirty());
    Frame();
    EXPECT_FALSE(text->verticesDirty());
    const VertexHelper& mesh = text->mesh();
    ASSERT_EQ(mesh.currentVertCount(), 16);
    std::vector<UIVertex> stream;
    mesh.GetUIVertexStream(stream);
    // Four quads as two triangles each, six vertices per quad. The blank's empty quad is in the
    // stream as well.
    ASSERT_EQ(stream.size(), 24u);
    // Quad 1 as a triangle stream: vertices 0, 1, 2, 2, 3, 0 of the quad.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    // Quad 1 starts at 6 in the stream and at 4 in the indexed positions.
    for (int k = 0; k < 6; ++k) ExpectNear(stream[6 + static_cast<size_t>(k)].position, mesh.positions()[4 + order[k]]);
    const int rebuilt = text->rebuildCount();
    Frame();
    EXPECT_EQ(text->rebuildCount(), rebuilt);  // nothing changed, nothing rebuilt
    text->set_text("abc");
    Frame();
    // Exactly one rebuild for one change.
    EXPECT_EQ(text->rebuildCount(), rebuilt + 1);
    // Three quads replace the former four instead of being added to them.
    EXPECT_EQ(text->mesh().currentVertCount(), 12);
}

TEST_F(TextComponentTest, PreferredSizeThroughTheLayoutQuery) {
    RectTransform* rt = MakeRect("label", nullptr, Vector2(1000, 100));
    Text* text = rt->gameObject()->AddComponent<Text>();
    text->set_fontSize(20);
    text->set_text("ab c");
    // Asked without a canvas or a frame, so the answer must come straight from the text and not
    // from a mesh built earlier.
    const Vector2 pref = rt->GetPreferredSize();
    EXPECT_FLOAT_EQ(pref.x, 42);
    // The rectangle is wide enough for one line, so this is a single line height.
    EXPECT_FLOAT_EQ(pref.y, 23);
}

}  // namespace
}  // namespace OvraEngine::testing
