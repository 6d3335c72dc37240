/*
 * Connects a text component's properties to text generators and hands the resulting quads to the
 * canvas mesh. A changed property drops the generator's layout and marks mesh and layout dirty,
 * and the mesh rebuild then collects the properties into one settings object and lays the text
 * out. Preferred sizes come from a second generator, so measuring leaves the drawn layout alone.
 */
#include "engine/ui/text.h"

#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "engine/ui/rect_transform.h"

namespace OvraEngine {

Text::Text() { font_ = Font::GetDefault(); }

// Both flags are needed: a new string or style alters the quads and may also alter the preferred
// size that a parent layout uses.
void Text::Changed() {
    generator_.Invalidate();
    SetVerticesDirty();
    SetLayoutDirty();
}

void Text::set_text(const std::string& value) {
    // Setting the same text again costs no rebuild.
    if (value == text_) return;
    text_ = value;
    Changed();
}
void Text::set_font(Font* f) {
    font_ = f ? f : Font::GetDefault();
    Changed();
}
void Text::set_fontSize(int v) {
    font_size_ = v;
    Changed();
}
void Text::set_fontStyle(FontStyle v) {
    font_style_ = v;
    Changed();
}
void Text::set_lineSpacing(float v) {
    line_spacing_ = v;
    Changed();
}
void Text::set_supportRichText(bool v) {
    rich_text_ = v;
    Changed();
}
void Text::set_alignment(TextAnchor a) {
    alignment_ = a;
    Changed();
}
void Text::set_alignByGeometry(bool v) {
    align_by_geometry_ = v;
    Changed();
}
void Text::set_horizontalOverflow(HorizontalWrapMode m) {
    h_overflow_ = m;
    Changed();
}
void Text::set_verticalOverflow(VerticalWrapMode m) {
    v_overflow_ = m;
    Changed();
}
void Text::set_resizeTextForBestFit(bool v) {
    best_fit_ = v;
    Changed();
}
void Text::set_resizeTextMinSize(int v) {
    best_min_ = v;
    Changed();
}
void Text::set_resizeTextMaxSize(int v) {
    best_max_ = v;
    Changed();
}

float Text::pixelsPerUnit() const {
    const Canvas* c = canvas();
    return c ? c->scaleFactor() : 1.0f;
}

TextGenerationSettings Text::GetGenerationSettings(const Vector2& extents) const {
    TextGenerationSettings s;
    s.generationExtents = extents;
    s.font = font_;
    s.fontSize = font_size_;
    s.fontStyle = font_style_;
    s.lineSpacing = line_spacing_;
    s.richText = rich_text_;
    s.textAnchor = alignment_;
    s.alignByGeometry = align_by_geometry_;
    s.horizontalOverflow = h_overflow_;
    s.verticalOverflow = v_overflow_;
    s.resizeTextForBestFit = best_fit_;
    s.resizeTextMinSize = best_min_;
    s.resizeTextMaxSize = best_max_;
    // The generator multiplies sizes by this factor and divides its results by it, so glyphs are
    // picked at the scaled size while positions stay in local units.
    s.scaleFactor = pixelsPerUnit();
    Color c = color_;
    // The inherited alpha goes into the vertex colours, so a change to it shows only after a mesh
    // rebuild.
    c.a *= inheritedAlpha();
    s.color = c;
    if (const RectTransform* rt = rectTransform()) s.pivot = rt->pivot();
    return s;
}

void Text::OnPopulateMesh(VertexHelper& vh) {
    if (!font_) return;
    const RectTransform* rt = rectTransform();
    const Vector2 extents = rt ? rt->rect().size() : Vector2::zero;
    // Colours are part of the layout's vertices, so every rebuild lays the text out again,
    // straight into the mesh.
    generator_.PopulateInto(text_, GetGenerationSettings(extents), vh);
}

float Text::preferredWidth() const {
    if (!font_) return 0.0f;
    // Zero extents are enough, as the measurement turns wrapping off.
    return layout_generator_.GetPreferredWidth(text_, GetGenerationSettings(Vector2::zero));
}

float Text::preferredHeight() const {
    if (!font_) return 0.0f;
    const RectTransform* rt = rectTransform();
    // Wrapping depends on the current width, so the width must be settled before this height means
    // anything. The zero height is not used as a limit.
    const Vector2 extents(rt ? rt->rect().width : 0.0f, 0.0f);
    return layout_generator_.GetPreferredHeight(text_, GetGenerationSettings(extents));
}

void Text::OnRectTransformDimensionsChange() {
    // Wrapping, truncation and anchoring depend on the rectangle, so the old layout is dropped
    // before the base class reacts.
    generator_.Invalidate();
    Graphic::OnRectTransformDimensionsChange();
}

}  // namespace OvraEngine
