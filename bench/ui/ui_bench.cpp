// TextRebuild: rebuilding the mesh of a 2000-character wrapped text component, against a
// hand-written layout of the same glyph quads over advances and boxes read from FreeType once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace {

using namespace OvraEngine;

// Both benchmarks lay out the string that Paragraph returns, at font size kSize and wrapped at
// kWidth, so their times cover the same text. The first drives a real Text component inside World
// and forces a full rebuild on each pass. The second reads glyph metrics before its timed loop,
// then fills preallocated vertex and index buffers.
constexpr int kSize = 20;
constexpr float kWidth = 600.0f;

// The step of 7 shares no factor with the 15 words, so the index visits each word once before
// repeating: 0, 7, 14, 6, 13 and so on. The last word may run past 2000 characters, so the final
// resize cuts the string to exactly that length.
std::string Paragraph() {
    static const char* words[] = {"interface", "glyph", "quad", "layout", "of", "the", "canvas", "text",
                                  "wraps", "at", "blanks", "and", "lines", "grow", "down"};
    std::string s;
    for (int i = 0; s.size() < 2000; ++i) {
        if (!s.empty()) s += ' ';
        s += words[(i * 7) % 15];
    }
    s.resize(2000);
    return s;
}

// The engine member comes first, so it is constructed before the constructor body creates any
// object.
struct World {
    Engine engine;
    Text* text = nullptr;
    World() {
        Screen::SetResolution(1280, 2000, false);
        GameObject* canvas_go = GameObject::Create("Canvas");
        RectTransform::Ensure(canvas_go);
        canvas_go->AddComponent<Canvas>();
        GameObject* go = GameObject::Create("label");
        RectTransform* rt = RectTransform::Ensure(go);
        rt->SetParent(canvas_go->transform(), false);
        rt->set_sizeDelta(Vector2(kWidth, 1800));
        text = go->AddComponent<Text>();
        text->set_fontSize(kSize);
        // Lines beyond the 1800-unit height must still produce quads, since the vertex count is
        // checked after the run.
        text->set_verticalOverflow(VerticalWrapMode::Overflow);
        text->set_text(Paragraph());
    }
};

void TextRebuild_ours(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        // Without the invalidation and the dirty mark, later passes could reuse the first layout
        // and time almost nothing.
        w.text->cachedTextGenerator().Invalidate();
        w.text->SetVerticesDirty();
        w.text->Rebuild();
        benchmark::DoNotOptimize(w.text->mesh().positions().data());
    }
    // Four vertices for each of the 2000 characters, blanks included, make 8000; any other count
    // means the two sides did different work.
    if (w.text->mesh().currentVertCount() != 8000) state.SkipWithError("unexpected vertex count");
}
BENCHMARK(TextRebuild_ours)->Name("TextRebuild/ours");

void TextRebuild_baseline(benchmark::State& state) {
    const std::string text = Paragraph();
    Font* font = Font::GetDefault();
    // Precomputed per character: advance and glyph box.
    struct Glyph {
        float adv, minX, maxX, minY, maxY;
    };
    std::vector<Glyph> glyphs;
    for (char c : text) {
        CharacterInfo ci;
        // The cast keeps a char with its high bit set from turning into a negative code.
        font->GetCharacterInfo(static_cast<unsigned char>(c), ci, kSize);
        glyphs.push_back({static_cast<float>(ci.advance), static_cast<float>(ci.minX), static_cast<float>(ci.maxX),
                          static_cast<float>(ci.minY), static_cast<float>(ci.maxY)});
    }
    const float line_h = font->LineHeight(kSize), ascent = font->Ascent(kSize);
    std::vector<UIVertex> verts(text.size() * 4);
    std::vector<int> indices(text.size() * 6);
    const Color32 white(255, 255, 255, 255);
    for (auto _ : state) {
        float pen = 0, base = -ascent;
        size_t line_start = 0, last_blank = std::string::npos;
        for (size_t i = 0; i < text.size(); ++i) {
            const Glyph& g = glyphs[i];
            if (text[i] == ' ') {
                // A blank only marks a break point and never wraps itself, so one that crosses the
                // width stays at the end of its line.
                last_blank = i;
            } else if (pen + g.adv > kWidth && i > line_start) {
                // Wrap after the last blank: re-lay the word on the next line.
                const size_t from = last_blank != std::string::npos && last_blank >= line_start ? last_blank + 1 : i;
                base -= line_h;
                pen = 0;
                line_start = from;
                last_blank = std::string::npos;
                // The loop's increment brings i back to from. There i equals line_start, so even a
                // glyph wider than the line is placed instead of wrapping forever.
                i = from - 1;
                continue;
            }
            UIVertex* q = &verts[i * 4];
            const bool blank = text[i] == ' ';
            // A blank collapses to a zero-size quad at the pen, which keeps slot i * 4 tied to
            // character i.
            const float l = blank ? pen : pen + g.minX, r = blank ? pen : pen + g.maxX;
            const float t = blank ? base : base + g.maxY, b = blank ? base : base + g.minY;
            q[0].position = Vector3(l, t, 0);
            q[1].position = Vector3(r, t, 0);
            q[2].position = Vector3(r, b, 0);
            q[3].position = Vector3(l, b, 0);
            for (int k = 0; k < 4; ++k) q[k].color = white;
            q[0].uv0 = Vector4(0, 1, 0, 0);
            q[1].uv0 = Vector4(1, 1, 0, 0);
            q[2].uv0 = Vector4(1, 0, 0, 0);
            q[3].uv0 = Vector4(0, 0, 0, 0);
            const int v = static_cast<int>(i * 4);
            int* ix = &indices[i * 6];
            // Two triangles share the diagonal from v to v + 2; character 1 gives 4, 5, 6 and 6,
            // 7, 4.
            ix[0] = v;
            ix[1] = v + 1;
            ix[2] = v + 2;
            ix[3] = v + 2;
            ix[4] = v + 3;
            ix[5] = v;
            pen += g.adv;
        }
        benchmark::DoNotOptimize(verts.data());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(TextRebuild_baseline)->Name("TextRebuild/baseline");

}  // namespace
