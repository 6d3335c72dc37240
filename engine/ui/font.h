// Fonts: dynamic fonts read with FreeType (glyph metrics at any pixel size) and bitmap fonts
// made of a glyph table (the floating numbers' digit sheets).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/math/vector.h"
#include "engine/ui/text_types.h"

namespace OvraEngine {

class Material;

// Glyph metrics in pixels relative to the pen position on the baseline.
struct CharacterInfo {
    int index = 0;  // the character (UTF-32)
    int size = 0;
    FontStyle style = FontStyle::Normal;
    int advance = 0;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    int glyphWidth = 0;   // maxX - minX unless the table says otherwise
    int glyphHeight = 0;  // maxY - minY unless the table says otherwise
    Vector2 uvBottomLeft, uvBottomRight, uvTopRight, uvTopLeft;
};

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // A dynamic font from a font file; null with `error` set when FreeType cannot read it.
    static std::shared_ptr<Font> Load(const std::string& path, std::string* error = nullptr);
    // The bundled default (DejaVu Sans); null, with an error logged, when it is missing.
    static Font* GetDefault();
    static const char* kDefaultPath;
    // A bitmap font: glyphs come only from the table; sizes and styles are ignored.
    static std::shared_ptr<Font> CreateBitmapFont(std::string name, int lineHeight, int ascent,
                                                  std::vector<CharacterInfo> glyphs);

    const std::string& name() const { return name_; }
    bool dynamic() const { return face_ != nullptr; }
    Material* material() const { return material_; }
    void set_material(Material* m) { material_ = m; }
    const std::vector<CharacterInfo>& characterInfo() const { return table_; }

    // Metrics of `ch` at `size` pixels (0: the font's own size for bitmap fonts); false when
    // the font has no such glyph.
    bool GetCharacterInfo(char32_t ch, CharacterInfo& info, int size = 0, FontStyle style = FontStyle::Normal);
    // The same, as a pointer into the font's glyph cache (stable for the font's life); null when
    // the font has no such glyph.
    const CharacterInfo* FindCharacterInfo(char32_t ch, int size = 0, FontStyle style = FontStyle::Normal);
    bool HasCharacter(char32_t ch);
    // Fills the glyph cache; metrics do not need it, it exists for callers that ask first.
    void RequestCharactersInTexture(const std::string& utf8, int size = 0, FontStyle style = FontStyle::Normal);

    // Line metrics at a pixel size.
    float LineHeight(int size);
    float Ascent(int size);

private:
    Font() = default;
    struct Metrics {
        float line_height;
        float ascent;
    };
    const Metrics& SizeMetrics(int size);

    std::string name_;
    void* library_ = nullptr;  // FT_Library
    void* face_ = nullptr;     // FT_Face
    int current_size_ = 0;
    Material* material_ = nullptr;
    std::vector<CharacterInfo> table_;
    std::unordered_map<char32_t, size_t> table_index_;
    int bitmap_line_height_ = 0;
    int bitmap_ascent_ = 0;
    std::unordered_map<uint64_t, CharacterInfo> cache_;  // node based: entries never move
    std::unordered_map<int, Metrics> size_metrics_;
};

}  // namespace OvraEngine
