/*
 * Lays out UTF-8 text with inline tags as textured quads, four vertices for each UTF-16 unit, and
 * records line and cursor positions. Run converts the text, searches for a fitting size if asked,
 * and calls Generate, which reads tags and glyph metrics, breaks lines, stacks them and writes the
 * quads. Layout works in scaled pixels, and the results are divided by the scale. Quads go either
 * to the generator's own arrays or straight into a mesh; in the second case the remembered text
 * and settings let the arrays be rebuilt when someone reads them.
 */
#include "engine/ui/text_generator.h"

#include "engine/core/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/ui/font.h"

namespace OvraEngine {

namespace {

constexpr float kItalicShear = 0.2126f;  // tan(12 degrees)

// The texture corners of a quad tag's box.
const CharacterInfo kQuadGlyph = [] {
    CharacterInfo ci;
    ci.uvBottomLeft = Vector2(0, 0);
    ci.uvBottomRight = Vector2(1, 0);
    ci.uvTopRight = Vector2(1, 1);
    ci.uvTopLeft = Vector2(0, 1);
    return ci;
}();

// One UTF-16 unit of the text, with its box in scaled pixels relative to the pen and baseline. Tag
// characters keep their units with no width, so unit indexes stay equal to text indexes.
struct Unit {
    float adv = 0;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    const CharacterInfo* glyph = nullptr;  // texture corners
    Color32 color;
    int size = 0;
    bool draw = false;   // has a visible box
    bool space = false;  // blank (a wrap opportunity)
    bool brk = false;    // line end
    bool italic = false;
};

// A glyph's metrics as the layout uses them, cached per call for ASCII.
struct FastGlyph {
    float adv = 0, minX = 0, maxX = 0, minY = 0, maxY = 0;
    const CharacterInfo* ci = nullptr;
    bool draw = false;
    bool known = false;
    static FastGlyph From(const CharacterInfo* ci) {
        FastGlyph f;
        // Set even for a missing glyph, so the font is not asked for it again.
        f.known = true;
        f.ci = ci;
        if (!ci) return f;
        f.adv = static_cast<float>(ci->advance);
        f.minX = static_cast<float>(ci->minX);
        f.maxX = static_cast<float>(ci->maxX);
        f.minY = static_cast<float>(ci->minY);
        f.maxY = static_cast<float>(ci->maxY);
        // A glyph with an empty box, such as a blank, moves the pen but draws nothing.
        f.draw = ci->maxX > ci->minX && ci->maxY > ci->minY;
        return f;
    }
};

struct Line {
    int start = 0, end = 0;  // units [start, end)
    float width = 0;
    float ink_left = 0;  // with alignment by geometry: where the first glyph's box starts
    float height = 0;
    float ascent = 0;
    // Relative to the top of the text block, with lower lines at more negative values.
    float top = 0;
};

// Units outside ASCII turn into '?', which keeps one character per unit and matches no colour name
// or number.
std::string Ascii(const std::u16string& s, size_t a, size_t b) {
    std::string out;
    out.reserve(b - a);
    for (size_t i = a; i < b; ++i) out.push_back(s[i] < 0x80 ? static_cast<char>(s[i]) : '?');
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts a lower-case colour name, or '#' with six or eight hex digits, optionally in matching
// quotes. "#ff8000" gives 255, 128, 0 with full alpha. `out` is left alone on failure.
bool ParseColor(std::string v, Color32& out) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    if (!v.empty() && v[0] == '#') {
        if (v.size() != 7 && v.size() != 9) return false;
        uint8_t c[4] = {0, 0, 0, 255};
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            const int hi = HexDigit(v[i + 1]), lo = i + 2 < v.size() ? HexDigit(v[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            c[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
        }
        out = Color32(c[0], c[1], c[2], c[3]);
        return true;
    }
    static const std::pair<const char*, Color32> kNames[] = {
        {"red", {255, 0, 0, 255}},       {"green", {0, 128, 0, 255}},    {"blue", {0, 0, 255, 255}},
        {"white", {255, 255, 255, 255}}, {"black", {0, 0, 0, 255}},      {"yellow", {255, 255, 0, 255}},
        {"cyan", {0, 255, 255, 255}},    {"magenta", {255, 0, 255, 255}}, {"grey", {128, 128, 128, 255}},
        {"gray", {128, 128, 128, 255}},  {"orange", {255, 165, 0, 255}}, {"purple", {128, 0, 128, 255}},
        {"brown", {165, 42, 42, 255}},   {"lime", {0, 255, 0, 255}},     {"navy", {0, 0, 128, 255}},
        {"olive", {128, 128, 0, 255}},   {"silver", {192, 192, 192, 255}}, {"teal", {0, 128, 128, 255}},
        {"maroon", {128, 0, 0, 255}},    {"aqua", {0, 255, 255, 255}},   {"fuchsia", {255, 0, 255, 255}},
    };
    for (const auto& [n, c] : kNames)
        if (v == n) {
            out = c;
            return true;
        }
    return false;
}

// The whole string has to be a finite number, so "12px" and "inf" fail. `out` may be overwritten
// even then, so use it only after a true result.
bool ParseNumber(const std::string& v, float& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    out = std::strtof(v.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

// Attribute value of `key=` inside a quad tag ("" when absent).
std::string Attr(const std::string& tag, const std::string& key) {
    size_t at = 0;
    while ((at = tag.find(key + "=", at)) != std::string::npos) {
        // The key counts only at the start or after a space, so a longer name that merely ends in
        // it does not match. In "quad size=20 width=2", "size" gives "20".
        if (at == 0 || tag[at - 1] == ' ') {
            size_t b = at + key.size() + 1, e = b;
            while (e < tag.size() && tag[e] != ' ' && tag[e] != '/') ++e;
            return tag.substr(b, e - b);
        }
        at += key.size();
    }
    return {};
}

}  // namespace

const TextGenerator& TextGenerator::OwnVertices() const {
    if (sunk_) {
        // Lay the same text out again, this time into our own channels.
        auto* self = const_cast<TextGenerator*>(this);
        // Run overwrites last_text_ and last_settings_, so it needs copies: a view into last_text_
        // would be assigned to itself.
        const std::string text = last_text_;
        const TextGenerationSettings settings = last_settings_;
        self->Run(text, settings, nullptr);
    }
    return *this;
}

const std::vector<UIVertex>& TextGenerator::verts() const {
    OwnVertices();
    // The interleaved form is built on first request only; a new layout clears the flag.
    if (!verts_built_) {
        verts_.resize(positions_.size());
        for (size_t i = 0; i < positions_.size(); ++i) {
            verts_[i].position = positions_[i];
            verts_[i].color = colors_[i];
            verts_[i].uv0 = uvs_[i];
        }
        verts_built_ = true;
    }
    return verts_;
}

void TextGenerator::AppendTo(VertexHelper& vh) const {
    const TextGenerator& own = OwnVertices();
    vh.AddQuads(own.positions_, own.colors_, own.uvs_);
}

std::u16string TextGenerator::ToUtf16(std::string_view s) {
    std::u16string out;
    ToUtf16(s, out);
    return out;
}

void TextGenerator::ToUtf16(std::string_view s, std::u16string& out) { Utf8ToUtf16(s, out); }

// Lays the text out at one unscaled font size and replaces the previous result. `fits` tells
// whether the text stayed within the extents under the overflow modes. The font must not be null,
// which Run checks.
bool TextGenerator::Generate(const std::u16string& text, const TextGenerationSettings& s, int fontSize, bool& fits,
                             VertexHelper* sink) {
    Font* font = s.font;
    const float scale = s.scaleFactor > 0 ? s.scaleFactor : 1.0f;
    // A size of 14 at scale 1.5 is looked up as 21; the size never drops below 1.
    const int base_size = std::max(1, static_cast<int>(std::lround(static_cast<float>(fontSize) * scale)));
    const size_t n = text.size();
    // Reused between calls (main thread only): the scratch grows to the longest text seen.
    static std::vector<Unit> scratch;
    if (scratch.size() < n) scratch.resize(n);  // every unit is reset as it is read
    bool uniform = true;  // no size or quad tag
    float tallest = 0;    // highest glyph top
    std::vector<Unit>& units = scratch;

    // ---- pass 1: tags and glyph metrics
    std::vector<int> sizes;
    std::vector<Color32> colors;
    // The base style is counted apart from the tags, so a closing tag cannot switch it off.
    int bold = (s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic) ? 1 : 0;
    int italic = (s.fontStyle == FontStyle::Italic || s.fontStyle == FontStyle::BoldAndItalic) ? 1 : 0;
    int bold_tags = 0, italic_tags = 0, material_tags = 0;
    const Color32 base_color(s.color);
    // Holds glyphs of a single size and style at a time.
    FastGlyph ascii[128];
    int cache_size = -1;
    FontStyle cache_style = FontStyle::Normal;
    // The current style, recomputed only when a tag changes it.
    int size = base_size;
    Color32 col = base_color;
    bool it = false;
    FontStyle style = FontStyle::Normal;
    // The innermost open size and colour win, while bold and italic stay on as long as at least
    // one tag is open.
    auto restyle = [&] {
        size = sizes.empty() ? base_size : sizes.back();
        col = colors.empty() ? base_color : colors.back();
        const bool b = bold + bold_tags > 0;
        it = italic + italic_tags > 0;
        style = b ? (it ? FontStyle::BoldAndItalic : FontStyle::Bold) : (it ? FontStyle::Italic : FontStyle::Normal);
    };
    restyle();
    for (size_t i = 0; i < n; ++i) {
        Unit& u = units[i];
        u = Unit{};
        u.size = size;
        u.color = col;
        u.italic = it;
        const char16_t c = text[i];
        if (s.richText && c == u'<') {
            // A tag has to close before the next '<' or line end; otherwise the '<' is drawn as
            // ordinary text.
            size_t j = i + 1;
            while (j < n && text[j] != u'>' && text[j] != u'<' && text[j] != u'\n') ++j;
            if (j < n && text[j] == u'>') {
                const std::string tag = Ascii(text, i + 1, j);
                bool ok = true;
                bool quad = false;
                float quad_w = 0, quad_h = 0;
                float v = 0;
                Color32 cv;
                // Each closing tag needs an open one. Unknown, malformed or unmatched tags fall
                // through to ok = false and appear as text.
                if (tag == "b") ++bold_tags;
                else if (tag == "/b" && bold_tags > 0) --bold_tags;
                else if (tag == "i") ++italic_tags;
                else if (tag == "/i" && italic_tags > 0) --italic_tags;
                else if (tag.rfind("color=", 0) == 0 && ParseColor(tag.substr(6), cv)) colors.push_back(cv);
                else if (tag == "/color" && !colors.empty()) colors.pop_back();
                else if (tag.rfind("size=", 0) == 0 && ParseNumber(tag.substr(5), v) && v > 0)
                    sizes.push_back(std::max(1, static_cast<int>(std::lround(v * scale))));
                else if (tag == "/size" && !sizes.empty()) sizes.pop_back();
                else if (tag.rfind("material=", 0) == 0 && ParseNumber(tag.substr(9), v)) ++material_tags;
                else if (tag == "/material" && material_tags > 0) --material_tags;
                else if (tag.rfind("quad", 0) == 0 && (tag.size() == 4 || tag[4] == ' ' || tag[4] == '/')) {
                    quad = true;
                    // The current size is already scaled, while a size attribute still needs the
                    // scale. Width and height are factors: size 20 with width 2 gives a box of 40
                    // by 20 at scale 1.
                    float qs = static_cast<float>(size), w = 1, h = 1;
                    if (ParseNumber(Attr(tag, "size"), v) && v >= 0) qs = v * scale;
                    if (ParseNumber(Attr(tag, "width"), v) && v >= 0) w = v;
                    if (ParseNumber(Attr(tag, "height"), v) && v >= 0) h = v;
                    quad_w = qs * w;
                    quad_h = qs * h;
                } else ok = false;
                if (ok) {
                    // The tag's units lose their width but stay in place, with the style from
                    // before the tag, as restyle runs afterwards.
                    for (size_t k = i; k <= j; ++k) {
                        units[k] = Unit{};
                        units[k].size = size;
                        units[k].color = col;
                    }
                    // Lines may now differ in height, so the shortcut with plain font metrics no
                    // longer holds.
                    if (quad || tag.rfind("size=", 0) == 0) uniform = false;
                    if (quad) {
                        // The tag's first unit carries the whole box; the rest stay empty.
                        Unit& q = units[i];
                        q.draw = true;
                        q.adv = quad_w;
                        q.minX = 0;
                        q.maxX = quad_w;
                        q.minY = 0;
                        q.maxY = quad_h;
                        q.glyph = &kQuadGlyph;
                    }
                    restyle();
                    // The loop's own step then moves past the '>'.
                    i = j;
                    continue;
                }
            }
        }
        if (c == u'\n') {
            u.brk = true;
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) continue;  // second half of a pair: drawn by the first
        // A surrogate pair is joined into one code point: D83D followed by DE00 gives 1F600. The
        // first unit gets the glyph and the second stays empty.
        char32_t cp = c;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
        if (c == u'\t') cp = u' ';
        const FastGlyph* fg;
        FastGlyph other;
        if (cp < 128) {
            // A new size or style makes the cached glyphs wrong, so they are all forgotten.
            if (cache_size != size || cache_style != style) {
                for (FastGlyph& f : ascii) f.known = false;
                cache_size = size;
                cache_style = style;
            }
            FastGlyph& f = ascii[cp];
            if (!f.known) f = FastGlyph::From(font->FindCharacterInfo(cp, size, style));
            fg = &f;
        } else {
            other = FastGlyph::From(font->FindCharacterInfo(cp, size, style));
            fg = &other;
        }
        if (!fg->ci) continue;  // a glyph the font lacks takes no space
        u.adv = fg->adv;
        u.space = cp == u' ' || c == u'\t';
        // A tab advances by four spaces.
        if (c == u'\t') u.adv *= 4;
        if (u.space || !fg->draw) continue;
        u.draw = true;
        u.minX = fg->minX;
        u.maxX = fg->maxX;
        u.minY = fg->minY;
        u.maxY = fg->maxY;
        u.glyph = fg->ci;
        tallest = std::max(tallest, u.maxY);
    }

    // ---- pass 2: lines
    const float W = s.generationExtents.x * scale;
    const float H = s.generationExtents.y * scale;
    const bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap;
    std::vector<Line> lines;
    size_t i = 0;
    fits = true;
    // The body runs at least once, so empty text still has one line with a cursor.
    do {
        Line ln;
        ln.start = static_cast<int>(i);
        float pen = 0, right = 0;
        size_t k = i;
        bool ended = false;
        // The last blank of the line so far: where a wrap goes back to, and the line's right
        // edge before it.
        size_t after_blank = i;
        float right_at_blank = 0;
        for (; k < n; ++k) {
            const Unit& u = units[k];
            // The line break belongs to the line it ends, and the next line starts after it.
            if (u.brk) {
                ++k;
                ended = true;
                break;
            }
            if (u.space) {
                after_blank = k + 1;
                right_at_blank = right;
            } else if (wrap && u.adv > 0 && pen + u.adv > W + 0.01f && k > i) {
                // Back to the last blank of the line, else break before this character.
                if (after_blank > i && after_blank < k) {
                    k = after_blank;
                    right = right_at_blank;
                }
                break;
            }
            pen += u.adv;
            // Blanks move the pen but not the right edge, so trailing blanks do not affect
            // alignment.
            if (!u.space && u.adv > 0) right = pen;
        }
        ln.end = static_cast<int>(k);
        ln.width = right;
        // The small tolerance keeps rounding in the summed advances from counting as an overflow.
        if (!wrap && right > W + 0.01f) fits = false;
        lines.push_back(ln);
        i = k;
        // Text ending in a line break gets one more, empty line, so "a" plus a break has two.
        if (i >= n && ended) {
            Line last;
            last.start = last.end = static_cast<int>(n);
            lines.push_back(last);
        }
    } while (i < n);

    // Aligning by geometry: a line spans its glyph boxes rather than its advances.
    if (s.alignByGeometry) {
        for (Line& ln : lines) {
            float pen = 0, lo = 1e30f, hi = -1e30f;
            for (int q = ln.start; q < ln.end; ++q) {
                const Unit& u = units[static_cast<size_t>(q)];
                if (u.draw) {
                    lo = std::min(lo, pen + u.minX);
                    hi = std::max(hi, pen + u.maxX);
                }
                pen += u.adv;
            }
            // A line without drawn boxes keeps its advance width.
            if (lo <= hi) {
                ln.ink_left = lo;
                ln.width = hi - lo;
            }
        }
    }

    // ---- vertical metrics
    float top = 0;
    // One size and no glyph above the ascent: every line has the font's own metrics.
    const bool plain_lines = uniform && tallest <= font->Ascent(base_size);
    for (Line& ln : lines) {
        float h = 0, a = 0;
        if (plain_lines) {
            ln.height = font->LineHeight(base_size);
            ln.ascent = font->Ascent(base_size);
            ln.top = top;
            top -= ln.height * s.lineSpacing;
            continue;
        }
        if (ln.start == ln.end) {
            // An empty last line takes the size in effect at the break before it; empty text takes
            // the base size.
            const int sz = ln.start > 0 && ln.start <= static_cast<int>(n) ? units[static_cast<size_t>(ln.start) - 1].size : base_size;
            h = font->LineHeight(sz);
            a = font->Ascent(sz);
        }
        int last_size = -1;
        for (int q = ln.start; q < ln.end; ++q) {
            const Unit& u = units[static_cast<size_t>(q)];
            // Units mostly share a size, so the font is asked only where it changes.
            if (u.size != last_size) {
                last_size = u.size;
                h = std::max(h, font->LineHeight(u.size));
                a = std::max(a, font->Ascent(u.size));
            }
            if (u.draw && u.maxY > a) {
                // A box above the ascent raises the line by the excess: with height 20 and ascent
                // 16, a box 40 tall gives height 44 and ascent 40.
                h += u.maxY - a;
                a = u.maxY;
            }
        }
        ln.height = h;
        ln.ascent = a;
        ln.top = top;
        top -= h * s.lineSpacing;
    }
    size_t visible_lines = lines.size();
    if (s.verticalOverflow == VerticalWrapMode::Truncate) {
        visible_lines = 0;
        for (const Line& ln : lines) {
            // A line counts only if its bottom is within the height, give or take half a pixel.
            // With 50 available and lines of 20, the bottoms lie at 20, 40 and 60, so two lines
            // stay.
            if (-ln.top + ln.height > H + 0.5f) break;
            ++visible_lines;
        }
        if (visible_lines < lines.size()) fits = false;
    }
    float total_h = 0;
    // Ends as the bottom of the last visible line, so spacing below that line is not included.
    for (size_t q = 0; q < visible_lines; ++q) total_h = -lines[q].top + lines[q].height;

    const int anchor = static_cast<int>(s.textAnchor);
    // The anchor's value is read as a cell in a grid of three columns, counted row by row from the
    // top: 4 gives 0.5 and 0.5, 8 gives 1 and 1.
    const float ha = static_cast<float>(anchor % 3) * 0.5f;
    const float va = static_cast<float>(anchor / 3) * 0.5f;
    const float x0 = -s.pivot.x * W;
    // With height 100, pivot 0.5, a block of 40 and middle alignment, the top is at 50 - 30 = 20,
    // so the block runs from 20 to -20. A block taller than the rectangle sticks out on both
    // sides.
    const float y_top = (1.0f - s.pivot.y) * H - (H - total_h) * va;
    const float inv = 1.0f / scale;

    lines_.clear();
    // The extra entry is the cursor position after the last character.
    chars_.resize(n + 1);
    UICharInfo* out_chars = chars_.data();
    // Lines cover the text in order, so the start of the first hidden line is also the count of
    // visible units.
    visible_ = visible_lines < lines.size() ? lines[visible_lines].start : static_cast<int>(n);
    // Sized once; only position, colour and uv0 are written, the rest stays default.
    const size_t vcount = static_cast<size_t>(visible_) * 4;
    Vector3* out_pos;
    Color32* out_col;
    Vector4* out_uv;
    verts_built_ = false;
    if (sink) {
        // The quads go into the mesh directly, and sunk_ marks the own arrays as empty until
        // OwnVertices refills them.
        const VertexHelper::QuadSpan span = sink->AppendQuadSpace(vcount / 4);
        out_pos = span.positions;
        out_col = span.colors;
        out_uv = span.uv0;
        positions_.clear();
        colors_.clear();
        uvs_.clear();
        sunk_ = true;
    } else {
        positions_.resize(vcount);
        colors_.resize(vcount);
        uvs_.resize(vcount);
        out_pos = positions_.data();
        out_col = colors_.data();
        out_uv = uvs_.data();
        sunk_ = false;
    }
    float min_x = 1e30f, max_x = -1e30f, min_y = 1e30f, max_y = -1e30f;
    Vector2 end_cursor(x0 * inv, y_top * inv);
    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& ln = lines[li];
        // The free width is shared out by the alignment: with 100 available, a line of 40 and
        // centring, it starts 30 in. Subtracting ink_left puts the first box, not the pen, on the
        // edge.
        const float lx = x0 + (W - ln.width) * ha - ln.ink_left;
        const float ly = y_top + ln.top;
        const float base = ly - ln.ascent;
        UILineInfo info;
        info.startCharIdx = ln.start;
        info.height = static_cast<int>(std::lround(ln.height * inv));
        info.topY = ly * inv;
        info.leading = li == 0 ? 0.0f : (s.lineSpacing - 1.0f) * ln.height * inv;
        // Truncated lines are missing from lines_, although their characters still get cursors
        // below.
        if (li < visible_lines || s.verticalOverflow == VerticalWrapMode::Overflow) lines_.push_back(info);
        float pen = lx;
        const bool shown = li < visible_lines;
        for (int q = ln.start; q < ln.end; ++q) {
            const Unit& u = units[static_cast<size_t>(q)];
            out_chars[q] = UICharInfo{Vector2(pen * inv, ly * inv), u.adv * inv};
            if (shown) {
                const size_t at = static_cast<size_t>(q) * 4;
                Vector3* p = out_pos + at;
                Vector4* uv = out_uv + at;
                out_col[at] = out_col[at + 1] = out_col[at + 2] = out_col[at + 3] = u.color;
                if (u.draw) {
                    // The slant shifts each corner by its height above the baseline, about 4.25 to
                    // the right at 20; corners below the baseline go left.
                    const float sh_top = u.italic ? u.maxY * kItalicShear : 0.0f;
                    const float sh_bot = u.italic ? u.minY * kItalicShear : 0.0f;
                    const float l = pen + u.minX, r = pen + u.maxX, t = base + u.maxY, b = base + u.minY;
                    // Corners run top-left, top-right, bottom-right, bottom-left, and the texture
                    // corners below have to follow the same order.
                    p[0] = Vector3((l + sh_top) * inv, t * inv, 0);
                    p[1] = Vector3((r + sh_top) * inv, t * inv, 0);
                    p[2] = Vector3((r + sh_bot) * inv, b * inv, 0);
                    p[3] = Vector3((l + sh_bot) * inv, b * inv, 0);
                    const CharacterInfo& g = *u.glyph;
                    uv[0] = Vector4(g.uvTopLeft.x, g.uvTopLeft.y, 0, 0);
                    uv[1] = Vector4(g.uvTopRight.x, g.uvTopRight.y, 0, 0);
                    uv[2] = Vector4(g.uvBottomRight.x, g.uvBottomRight.y, 0, 0);
                    uv[3] = Vector4(g.uvBottomLeft.x, g.uvBottomLeft.y, 0, 0);
                    min_x = std::min(min_x, l * inv);
                    max_x = std::max(max_x, r * inv);
                    min_y = std::min(min_y, b * inv);
                    max_y = std::max(max_y, t * inv);
                } else {
                    // A unit without a box still owns four vertices. Collapsing them to a point
                    // keeps vertex index = unit index * 4 without drawing anything.
                    p[0] = p[1] = p[2] = p[3] = Vector3(pen * inv, base * inv, 0);
                    uv[0] = uv[1] = uv[2] = uv[3] = Vector4();
                }
            }
            pen += u.adv;
        }
        end_cursor = Vector2(pen * inv, ly * inv);
    }
    out_chars[n] = UICharInfo{end_cursor, 0.0f};
    // Without a drawn glyph the limits are still inverted, and the extents become an empty
    // rectangle.
    extents_ = min_x <= max_x ? Rect::MinMaxRect(min_x, min_y, max_x, max_y) : Rect();
    size_used_ = fontSize;
    return true;
}

bool TextGenerator::Populate(std::string_view utf8, const TextGenerationSettings& s) { return Run(utf8, s, nullptr); }

bool TextGenerator::PopulateInto(std::string_view utf8, const TextGenerationSettings& s, VertexHelper& mesh) {
    return Run(utf8, s, &mesh);
}

bool TextGenerator::Run(std::string_view utf8, const TextGenerationSettings& s, VertexHelper* sink) {
    // Cleared first, so a run without a font cannot leave the old result marked as valid.
    valid_ = false;
    if (!s.font) {
        positions_.clear();
        colors_.clear();
        uvs_.clear();
        verts_.clear();
        verts_built_ = false;
        sunk_ = false;
        lines_.clear();
        chars_.clear();
        visible_ = 0;
        return false;
    }
    ToUtf16(utf8, utf16_);
    const std::u16string& text = utf16_;
    bool fits = true;
    if (s.resizeTextForBestFit && s.resizeTextMaxSize >= s.resizeTextMinSize) {
        // The largest size in range whose layout fits; the smallest when none does.
        int lo = std::max(1, s.resizeTextMinSize), hi = std::max(lo, s.resizeTextMaxSize), best = lo;
        while (lo <= hi) {
            // Halves the size range: from 10 to 40 it tries 25, then 33 or 17. This relies on
            // smaller sizes fitting whenever a larger one does. Trial layouts use the own arrays,
            // so the mesh receives only the final one.
            const int mid = (lo + hi) / 2;
            Generate(text, s, mid, fits, nullptr);
            if (fits) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        // The last trial need not have been the best size, and none of them wrote to the mesh.
        Generate(text, s, best, fits, sink);
    } else {
        Generate(text, s, s.fontSize, fits, sink);
    }
    valid_ = true;
    // OwnVertices and PopulateWithErrors depend on these copies.
    last_text_.assign(utf8);
    last_settings_ = s;
    return true;
}

namespace {
bool Same(const TextGenerationSettings& a, const TextGenerationSettings& b) {
    return a.font == b.font && a.color == b.color && a.fontSize == b.fontSize && a.lineSpacing == b.lineSpacing &&
           a.richText == b.richText && a.scaleFactor == b.scaleFactor && a.fontStyle == b.fontStyle &&
           a.textAnchor == b.textAnchor && a.resizeTextForBestFit == b.resizeTextForBestFit &&
           a.resizeTextMinSize == b.resizeTextMinSize && a.resizeTextMaxSize == b.resizeTextMaxSize &&
           a.verticalOverflow == b.verticalOverflow && a.horizontalOverflow == b.horizontalOverflow &&
           a.generationExtents.x == b.generationExtents.x && a.generationExtents.y == b.generationExtents.y &&
           a.pivot.x == b.pivot.x && a.pivot.y == b.pivot.y;
}
}  // namespace

bool TextGenerator::PopulateWithErrors(std::string_view utf8, const TextGenerationSettings& s) {
    // A result that went into a mesh counts as well, since verts() and AppendTo lay it out again
    // when needed.
    if (valid_ && utf8 == last_text_ && Same(s, last_settings_)) return true;
    return Populate(utf8, s);
}

float TextGenerator::GetPreferredWidth(std::string_view utf8, const TextGenerationSettings& settings) {
    TextGenerationSettings s = settings;
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    s.generationExtents = Vector2::zero;
    s.textAnchor = TextAnchor::UpperLeft;
    s.pivot = Vector2(0, 1);
    // A separate generator does the measuring, so this one keeps its layout.
    TextGenerator g;
    if (!g.Populate(utf8, s)) return 0.0f;
    // Widest line: from the line's start cursor to its last glyph's advance end.
    float w = 0;
    const auto& ch = g.characters();
    const auto text = ToUtf16(utf8);
    for (size_t li = 0; li < g.lines_.size(); ++li) {
        const int a = g.lines_[li].startCharIdx;
        const int b = li + 1 < g.lines_.size() ? g.lines_[li + 1].startCharIdx : static_cast<int>(text.size());
        for (int q = b - 1; q >= a; --q) {
            const char16_t c = text[static_cast<size_t>(q)];
            // Scanning back over trailing spaces and breaks finds the unit that sets the line's
            // width.
            if (c == u'\n' || c == u' ') continue;
            w = std::max(w, ch[static_cast<size_t>(q)].cursorPos.x + ch[static_cast<size_t>(q)].charWidth);
            break;
        }
    }
    return w;
}

float TextGenerator::GetPreferredHeight(std::string_view utf8, const TextGenerationSettings& settings) {
    TextGenerationSettings s = settings;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    s.textAnchor = TextAnchor::UpperLeft;
    s.pivot = Vector2(0, 1);
    // The height is the answer, not a limit. The width stays, because wrapping decides how many
    // lines there are.
    s.generationExtents.y = 0;
    TextGenerator g;
    if (!g.Populate(utf8, s) || g.lines_.empty()) return 0.0f;
    const UILineInfo& last = g.lines_.back();
    // The pivot and anchor put the block's top at zero. Three lines of 20 at normal spacing have
    // the last top at -40, which gives 60.
    return -last.topY + static_cast<float>(last.height);
}

}  // namespace OvraEngine
