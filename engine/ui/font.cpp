/*
 * Supplies glyph metrics and line metrics to the rest of the interface from one of two sources. A
 * font made by Load asks FreeType and caches the answers by character, size and style; one made by
 * CreateBitmapFont looks in a fixed table. Whether face_ is null decides which path a query takes,
 * and the table path ignores size and style. The pixels of a glyph are not produced here, only its
 * measurements.
 */
#include "engine/ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "engine/core/log.h"

namespace OvraEngine {

const char* Font::kDefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

namespace {
// Packs the three values into separate bits: style in the low 4, size in the next 20, the
// character above. Character 65 at size 16 with style value 0 gives 65 * 2^24 + 16 * 2^4 =
// 1090519296.
uint64_t Key(char32_t ch, int size, FontStyle style) {
    return (static_cast<uint64_t>(ch) << 24) | (static_cast<uint64_t>(size & 0xFFFFF) << 4) |
           static_cast<uint64_t>(style);
}
}  // namespace

Font::~Font() {
    // The face must go first: closing the library also frees its faces, so the other order would
    // free this one twice.
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

std::shared_ptr<Font> Font::Load(const std::string& path, std::string* error) {
    std::shared_ptr<Font> font(new Font());
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        if (error) *error = "FreeType could not start";
        return nullptr;
    }
    // Handed to the font before the face is opened, so the early return below lets the destructor
    // close the library.
    font->library_ = lib;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
        if (error) *error = "cannot read the font file '" + path + "'";
        return nullptr;
    }
    font->face_ = face;
    // A face need not have a family name; the path then serves as the name.
    font->name_ = face->family_name ? face->family_name : path;
    return font;
}

Font* Font::GetDefault() {
    // Loaded on the first call and kept for the life of the program. A failure is kept too, so it
    // is logged once and every call returns null.
    static std::shared_ptr<Font> font = [] {
        std::string error;
        auto f = Load(kDefaultPath, &error);
        if (!f) Debug::LogError("Default font missing: " + error);
        return f;
    }();
    return font.get();
}

// The table is indexed by character code; if a code appears twice, the later glyph wins.
std::shared_ptr<Font> Font::CreateBitmapFont(std::string name, int lineHeight, int ascent,
                                             std::vector<CharacterInfo> glyphs) {
    std::shared_ptr<Font> font(new Font());
    font->name_ = std::move(name);
    font->bitmap_line_height_ = lineHeight;
    font->bitmap_ascent_ = ascent;
    font->table_ = std::move(glyphs);
    for (size_t i = 0; i < font->table_.size(); ++i)
        font->table_index_[static_cast<char32_t>(font->table_[i].index)] = i;
    return font;
}

// Scales the face's design units to pixels and rounds. With 2048 units per em and a height of
// 2400, size 16 gives 18.75, so 19. A bitmap font has the same values at every size.
const Font::Metrics& Font::SizeMetrics(int size) {
    auto it = size_metrics_.find(size);
    if (it != size_metrics_.end()) return it->second;
    Metrics m{static_cast<float>(bitmap_line_height_), static_cast<float>(bitmap_ascent_)};
    if (face_) {
        auto* face = static_cast<FT_Face>(face_);
        const float scale = static_cast<float>(size) / static_cast<float>(face->units_per_EM);
        m.line_height = std::round(static_cast<float>(face->height) * scale);
        m.ascent = std::round(static_cast<float>(face->ascender) * scale);
    }
    return size_metrics_.emplace(size, m).first->second;
}

float Font::LineHeight(int size) { return SizeMetrics(size).line_height; }
float Font::Ascent(int size) { return SizeMetrics(size).ascent; }

bool Font::GetCharacterInfo(char32_t ch, CharacterInfo& info, int size, FontStyle style) {
    const CharacterInfo* found = FindCharacterInfo(ch, size, style);
    if (!found) return false;
    info = *found;
    return true;
}

const CharacterInfo* Font::FindCharacterInfo(char32_t ch, int size, FontStyle style) {
    if (!face_) {
        auto it = table_index_.find(ch);
        return it == table_index_.end() ? nullptr : &table_[it->second];
    }
    // Replaced before the key is built, so all sizes of 0 or less share the entries of size 16.
    if (size <= 0) size = 16;
    const uint64_t key = Key(ch, size, style);
    if (auto it = cache_.find(key); it != cache_.end()) return &it->second;
    auto* face = static_cast<FT_Face>(face_);
    const FT_UInt glyph = FT_Get_Char_Index(face, ch);
    // FreeType uses glyph index 0 for a character the font lacks. Null is returned and not cached,
    // so the next request asks again.
    if (glyph == 0) return nullptr;
    // The pixel size is state on the face shared by all lookups, so it is set only when it differs
    // from the last one. It is recorded only after success, so a failed change is tried again.
    if (current_size_ != size) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return nullptr;
        current_size_ = size;
    }
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) != 0) return nullptr;
    const FT_Glyph_Metrics& gm = face->glyph->metrics;
    CharacterInfo ci;
    ci.index = static_cast<int>(ch);
    ci.size = size;
    ci.style = style;
    // FreeType measures in 64ths of a pixel: an advance of 600 is 9.375 and becomes 9.
    ci.advance = static_cast<int>(std::lround(static_cast<double>(face->glyph->advance.x) / 64.0));
    // Edges are rounded outwards so the box covers the whole glyph. A bearing of 50 and width of
    // 500 run from 0.78 to 8.59 pixels, giving 0 to 9.
    ci.minX = static_cast<int>(std::floor(static_cast<double>(gm.horiBearingX) / 64.0));
    ci.maxX = static_cast<int>(std::ceil(static_cast<double>(gm.horiBearingX + gm.width) / 64.0));
    ci.maxY = static_cast<int>(std::ceil(static_cast<double>(gm.horiBearingY) / 64.0));
    ci.minY = static_cast<int>(std::floor(static_cast<double>(gm.horiBearingY - gm.height) / 64.0));
    // The division is whole-number with a minimum of one pixel: size 40 adds 2, and size 12 would
    // add 0 but gets 1. Advance grows with the right edge, so bold letters don't run into each
    // other.
    if (style == FontStyle::Bold || style == FontStyle::BoldAndItalic) {
        // Synthetic bold: strokes grow by a sixteenth of the size.
        const int extra = std::max(1, size / 16);
        ci.advance += extra;
        ci.maxX += extra;
    }
    ci.glyphWidth = ci.maxX - ci.minX;
    ci.glyphHeight = ci.maxY - ci.minY;
    // Each glyph's texture coordinates span the full unit square, as no shared atlas is laid out
    // here.
    ci.uvBottomLeft = Vector2(0, 0);
    ci.uvBottomRight = Vector2(1, 0);
    ci.uvTopRight = Vector2(1, 1);
    ci.uvTopLeft = Vector2(0, 1);
    return &cache_.emplace(key, ci).first->second;
}

bool Font::HasCharacter(char32_t ch) {
    if (!face_) return table_index_.count(ch) > 0;
    return FT_Get_Char_Index(static_cast<FT_Face>(face_), ch) != 0;
}

// Fills the cache ahead of use for plain ASCII characters; bytes from 0x80 up, which belong to
// multi-byte UTF-8 sequences, are passed over. The copied info is discarded, and a bitmap font
// gains nothing from the call.
void Font::RequestCharactersInTexture(const std::string& utf8, int size, FontStyle style) {
    CharacterInfo ci;
    for (unsigned char c : utf8)
        if (c < 0x80) GetCharacterInfo(c, ci, size, style);
}

}  // namespace OvraEngine
