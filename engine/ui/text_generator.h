// Lays text out into glyph quads.
//
// The mesh holds one quad per UTF-16 unit of the text, four vertices in the order top-left,
// top-right, bottom-right, bottom-left (character i owns vertices 4i..4i+3). Rich-text tag
// characters, blanks, line ends and the second unit of a surrogate pair get zero-size quads at
// the pen position; a quad tag draws its box on the tag's first character. Lines cut off by
// vertical truncation emit nothing, so the mesh then ends at characterCountVisible().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/math/rect.h"
#include "engine/ui/text_types.h"
#include "engine/ui/vertex_helper.h"

namespace OvraEngine {

class TextGenerator {
public:
    // Answers false (and generates nothing) without a font.
    bool Populate(std::string_view utf8, const TextGenerationSettings& settings);
    // Populate only when the text or the settings differ from the last call.
    bool PopulateWithErrors(std::string_view utf8, const TextGenerationSettings& settings);
    void Invalidate() { valid_ = false; }

    const std::vector<UIVertex>& verts() const { return verts_; }
    const std::vector<UILineInfo>& lines() const { return lines_; }
    // One per UTF-16 unit plus one for the cursor after the last.
    const std::vector<UICharInfo>& characters() const { return chars_; }
    int vertexCount() const { return static_cast<int>(verts_.size()); }
    int characterCount() const { return static_cast<int>(chars_.size()); }
    int characterCountVisible() const { return visible_; }
    int lineCount() const { return static_cast<int>(lines_.size()); }
    Rect rectExtents() const { return extents_; }
    int fontSizeUsedForBestFit() const { return size_used_; }

    float GetPreferredWidth(std::string_view utf8, const TextGenerationSettings& settings);
    float GetPreferredHeight(std::string_view utf8, const TextGenerationSettings& settings);

    // UTF-8 to UTF-16 (invalid bytes become U+FFFD).
    static std::u16string ToUtf16(std::string_view utf8);

private:
    bool Generate(const std::u16string& text, const TextGenerationSettings& s, int fontSize, bool& fits);

    std::vector<UIVertex> verts_;
    std::vector<UILineInfo> lines_;
    std::vector<UICharInfo> chars_;
    int visible_ = 0;
    Rect extents_;
    int size_used_ = 0;
    bool valid_ = false;
    std::string last_text_;
    TextGenerationSettings last_settings_;
};

}  // namespace OvraEngine
