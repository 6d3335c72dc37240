// Lays text out into glyph quads.
//
// The mesh holds one quad per UTF-16 unit of the text, four vertices in the order top-left,
// top-right, bottom-right, bottom-left (character i owns vertices 4i..4i+3). Rich-text tag
// characters, blanks, line ends and the second unit of a surrogate pair get zero-size quads at
// the pen position; a quad tag draws its box on the tag's first character. Lines cut off by
// vertical truncation emit nothing, so the mesh then ends at characterCountVisible(). Only
// position, colour and uv0 of the vertices are set; the other channels keep their defaults.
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
    // Lays the text out straight into `mesh` (appending its quads); this generator keeps the
    // line and character records, and makes its own vertices again only when they are read.
    bool PopulateInto(std::string_view utf8, const TextGenerationSettings& settings, VertexHelper& mesh);
    void Invalidate() { valid_ = false; }

    // The vertices as UIVertex records (built on first use after each generation).
    const std::vector<UIVertex>& verts() const;
    const std::vector<UILineInfo>& lines() const { return lines_; }
    // One per UTF-16 unit plus one for the cursor after the last.
    const std::vector<UICharInfo>& characters() const { return chars_; }
    int vertexCount() const { return visible_ * 4; }
    // The generated channels, four vertices per quad.
    const std::vector<Vector3>& positions() const { return OwnVertices().positions_; }
    const std::vector<Color32>& colors() const { return OwnVertices().colors_; }
    const std::vector<Vector4>& uvs() const { return OwnVertices().uvs_; }
    // Appends the generated quads to a mesh (two triangles each).
    void AppendTo(VertexHelper& vh) const;
    int characterCount() const { return static_cast<int>(chars_.size()); }
    int characterCountVisible() const { return visible_; }
    int lineCount() const { return static_cast<int>(lines_.size()); }
    Rect rectExtents() const { return extents_; }
    int fontSizeUsedForBestFit() const { return size_used_; }

    float GetPreferredWidth(std::string_view utf8, const TextGenerationSettings& settings);
    float GetPreferredHeight(std::string_view utf8, const TextGenerationSettings& settings);

    // UTF-8 to UTF-16 (invalid bytes become U+FFFD).
    static std::u16string ToUtf16(std::string_view utf8);
    static void ToUtf16(std::string_view utf8, std::u16string& out);

private:
    bool Generate(const std::u16string& text, const TextGenerationSettings& s, int fontSize, bool& fits,
                  VertexHelper* sink);
    bool Run(std::string_view utf8, const TextGenerationSettings& settings, VertexHelper* sink);
    const TextGenerator& OwnVertices() const;

    std::vector<Vector3> positions_;
    std::vector<Color32> colors_;
    std::vector<Vector4> uvs_;
    bool sunk_ = false;
    std::u16string utf16_;  // the last layout's vertices went into a mesh
    mutable std::vector<UIVertex> verts_;
    mutable bool verts_built_ = false;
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
