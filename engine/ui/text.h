// The canvas text component: a graphic whose mesh is its text laid out by a TextGenerator over
// its rectangle (see text_generator.h for the quad layout).
#pragma once

#include <string>

#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/text_generator.h"

namespace OvraEngine {

// The setters store a value and pass through Changed(), so a subclass or new property has to do
// the same for its change to become visible.
class Text : public MaskableGraphic, public ILayoutElement {
public:
    Text();

    const std::string& text() const { return text_; }
    virtual void set_text(const std::string& value);
    Font* font() const { return font_; }
    void set_font(Font* f);  // null falls back to the default font
    int fontSize() const { return font_size_; }
    void set_fontSize(int v);
    FontStyle fontStyle() const { return font_style_; }
    void set_fontStyle(FontStyle v);
    float lineSpacing() const { return line_spacing_; }
    void set_lineSpacing(float v);
    bool supportRichText() const { return rich_text_; }
    void set_supportRichText(bool v);
    TextAnchor alignment() const { return alignment_; }
    void set_alignment(TextAnchor a);
    bool alignByGeometry() const { return align_by_geometry_; }
    void set_alignByGeometry(bool v);
    HorizontalWrapMode horizontalOverflow() const { return h_overflow_; }
    void set_horizontalOverflow(HorizontalWrapMode m);
    VerticalWrapMode verticalOverflow() const { return v_overflow_; }
    void set_verticalOverflow(VerticalWrapMode m);
    bool resizeTextForBestFit() const { return best_fit_; }
    void set_resizeTextForBestFit(bool v);
    int resizeTextMinSize() const { return best_min_; }
    void set_resizeTextMinSize(int v);
    int resizeTextMaxSize() const { return best_max_; }
    void set_resizeTextMaxSize(int v);

    // Canvas scale factor (1 without a canvas).
    float pixelsPerUnit() const;
    // `extents` is the unscaled area to lay out in. Colour alpha, pivot and canvas scale are read
    // at the time of the call, so the result should not be kept across changes to them.
    TextGenerationSettings GetGenerationSettings(const Vector2& extents) const;
    // The generator behind the drawn mesh. OnPopulateMesh writes its quads straight into the mesh,
    // so asking it for vertices afterwards lays the text out a second time.
    TextGenerator& cachedTextGenerator() { return generator_; }
    TextGenerator& cachedTextGeneratorForLayout() { return layout_generator_; }

    // Layout element.
    float minWidth() const override { return 0.0f; }
    // Measured on one unwrapped line per paragraph, so it does not depend on the current width.
    float preferredWidth() const override;
    float flexibleWidth() const override { return -1.0f; }
    float minHeight() const override { return 0.0f; }
    // Measured at the current width, with wrapping as set.
    float preferredHeight() const override;
    float flexibleHeight() const override { return -1.0f; }

    void OnRectTransformDimensionsChange() override;

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    void Changed();
    std::string text_;
    // Not owned. The constructor and the setter both put the default font in place of a missing
    // one.
    Font* font_ = nullptr;
    // In unscaled units; the canvas scale is applied during generation.
    int font_size_ = 14;
    FontStyle font_style_ = FontStyle::Normal;
    float line_spacing_ = 1.0f;
    bool rich_text_ = true;
    TextAnchor alignment_ = TextAnchor::UpperLeft;
    bool align_by_geometry_ = false;
    HorizontalWrapMode h_overflow_ = HorizontalWrapMode::Wrap;
    // Truncate drops whole lines that do not fit the height.
    VerticalWrapMode v_overflow_ = VerticalWrapMode::Truncate;
    bool best_fit_ = false;
    // The size range for best fit, ignored when best fit is off or the maximum is below the
    // minimum.
    int best_min_ = 10;
    int best_max_ = 40;
    TextGenerator generator_;
    // Mutable because the preferred sizes are const but measure through it.
    mutable TextGenerator layout_generator_;
};

}  // namespace OvraEngine
