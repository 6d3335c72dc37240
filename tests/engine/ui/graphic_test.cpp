/*
 * Checks the meshes that images, raw images and text build, and the vertex helper that stores
 * them. Setters do not rebuild a mesh at once: a test changes properties, runs a frame and then
 * reads positions, colours and texture coordinates. Mesh effects run on the finished geometry
 * during that frame and record themselves in a shared log. The last two tests drive the vertex
 * helper directly, without a canvas.
 */
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/text.h"
#include "tests/engine/ui/ui_test_util.h"

namespace OvraEngine::testing {
namespace {

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Records each run and shifts every vertex, so order and in-place rewriting show.
class ShiftEffect : public BaseMeshEffect {
public:
    std::string label = "shift";
    float dx = 1;
    void ModifyMesh(VertexHelper& vh) override {
        // The count is logged before the edit. Positions are changed in place and no vertex is
        // added, so the next effect sees the same count.
        Log().push_back(label + ":" + std::to_string(vh.currentVertCount()));
        for (auto& p : vh.positions()) p.x += dx;
    }
};

class GraphicTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Log().clear();
        canvas = MakeCanvas();
        root = dynamic_cast<RectTransform*>(canvas->transform());
    }
    Canvas* canvas = nullptr;
    RectTransform* root = nullptr;
};

TEST_F(GraphicTest, EffectsRunInComponentOrderAfterLateUpdate) {
    RectTransform* rt = MakeRect("img", root, Vector2(20, 10));
    Image* img = rt->gameObject()->AddComponent<Image>();
    auto* first = rt->gameObject()->AddComponent<ShiftEffect>();
    first->label = "first";
    first->dx = 100;
    auto* second = rt->gameObject()->AddComponent<ShiftEffect>();
    second->label = "second";
    second->dx = 1;
    // Adding the components must not run any effect yet; the work waits for the frame.
    EXPECT_TRUE(Log().empty());
    Frame();
    EXPECT_THAT(Log(), ::testing::ElementsAre("first:4", "second:4"));
    // The 20 x 10 rectangle has its first corner at (-10, -5), and both effects add up to 100 + 1
    // = 101, giving x = 91.
    ExpectNear(img->mesh().positions()[0], Vector3(-10 + 101, -5, 0));
    // A disabled effect is skipped; switching it marks the graphic dirty.
    Log().clear();
    first->set_enabled(false);
    Frame();
    EXPECT_THAT(Log(), ::testing::ElementsAre("second:4"));
    // -10 + 1 = -9: the mesh is built afresh before the effects run, so shifts from the earlier
    // frame do not pile up.
    ExpectNear(img->mesh().positions()[0], Vector3(-9, -5, 0));
}

TEST_F(GraphicTest, EffectsDoNotRunOverAnEmptyMesh) {
    RectTransform* rt = MakeRect("label", root, Vector2(200, 50));
    Text* text = rt->gameObject()->AddComponent<Text>();
    rt->gameObject()->AddComponent<ShiftEffect>();
    // Empty text produces no vertices, so the effect is not called at all. A single letter gives
    // one quad, hence the count of 4.
    text->set_text("");
    Frame();
    EXPECT_TRUE(Log().empty());
    text->set_text("a");
    Frame();
    EXPECT_THAT(Log(), ::testing::ElementsAre("shift:4"));
}

TEST_F(GraphicTest, ColourAndCanvasGroupAlphaReachTheVertices) {
    RectTransform* rt = MakeRect("img", root);
    Image* img = rt->gameObject()->AddComponent<Image>();
    img->set_color(Color(1, 0, 0, 1));
    // The group sits on the canvas root, above the image, so this also covers inherited alpha. 255
    // * 0.5 = 127.5 is rounded up to 128.
    auto* group = root->gameObject()->AddComponent<CanvasGroup>();
    group->set_alpha(0.5f);
    Frame();
    EXPECT_EQ(img->mesh().colors()[0], Color32(255, 0, 0, 128));
}

TEST_F(GraphicTest, FilledImageCutsTheQuadByTheFillAmount) {
    RectTransform* rt = MakeRect("bar", root, Vector2(200, 20));  // rect -100..100, -10..10
    Image* img = rt->gameObject()->AddComponent<Image>();
    img->set_type(Image::Type::Filled);
    img->set_fillMethod(Image::FillMethod::Horizontal);
    img->set_fillAmount(0.25f);
    Frame();
    ASSERT_EQ(img->mesh().currentVertCount(), 4);
    // A quarter of the width is 50, so the right edge moves from 100 to -100 + 50 = -50, and the
    // texture is cut at the same fraction. Vertex 2 is the top-right corner.
    EXPECT_FLOAT_EQ(img->mesh().positions()[2].x, -50);
    EXPECT_FLOAT_EQ(img->mesh().uv0()[2].x, 0.25f);
    img->set_fillOrigin(Image::OriginRight);
    Frame();
    // Filling from the right keeps x 50 to 100, so now the left edge moves, seen at vertex 0.
    EXPECT_FLOAT_EQ(img->mesh().positions()[0].x, 50);
    img->set_fillAmount(2.0f);  // clamped
    EXPECT_FLOAT_EQ(img->fillAmount(), 1.0f);
    // A zero fill must leave no quad at all, not one of zero width.
    img->set_fillAmount(0);
    Frame();
    EXPECT_EQ(img->mesh().currentVertCount(), 0);
}

TEST_F(GraphicTest, RadialFillCoversTheSweptAngle) {
    RectTransform* rt = MakeRect("dial", root, Vector2(100, 100));
    Image* img = rt->gameObject()->AddComponent<Image>();
    img->set_type(Image::Type::Filled);
    img->set_fillMethod(Image::FillMethod::Radial360);
    img->set_fillAmount(0.5f);
    Frame();
    // Half a turn clockwise from the bottom covers the left half: area 5000 of 10000.
    std::vector<UIVertex> tris;
    // The stream repeats shared corners, so each three entries form one triangle and can be summed
    // without the index list.
    img->mesh().GetUIVertexStream(tris);
    float area = 0;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        const Vector3 a = tris[i].position, b = tris[i + 1].position, c = tris[i + 2].position;
        // Half the cross product of two edges is the triangle's area; the absolute value makes
        // winding order irrelevant.
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
    }
    EXPECT_NEAR(area, 5000, 1);
    // The area alone would also fit the right half, so this check pins the side, with a little
    // room for rounding.
    for (const auto& v : tris) EXPECT_LE(v.position.x, 1e-3f);
}

TEST_F(GraphicTest, SlicedImageKeepsItsBorders) {
    RectTransform* rt = MakeRect("panel", root, Vector2(200, 100));
    Image* img = rt->gameObject()->AddComponent<Image>();
    SpriteFrame f;
    f.size = Vector2(30, 30);
    f.border = Vector4(10, 10, 10, 10);
    f.pixelsPerUnit = 100;
    // The inner coordinates follow from the border: 10 of 30 pixels is 1/3 from either side.
    f.innerUV = Vector4(1.0f / 3, 1.0f / 3, 2.0f / 3, 2.0f / 3);
    img->set_spriteFrame(f);
    img->set_type(Image::Type::Sliced);
    Frame();
    EXPECT_EQ(img->mesh().currentVertCount(), 36);  // nine quads
    // Starts above any real x; the loop then keeps the smallest x right of the outer edge, where
    // the left border ends: -100 + 10 = -90.
    float min_inner_x = 1e9f;
    for (const auto& p : img->mesh().positions())
        if (p.x > -100) min_inner_x = std::min(min_inner_x, p.x);
    EXPECT_FLOAT_EQ(min_inner_x, -90);
    img->set_fillCenter(false);
    Frame();
    // Dropping the centre removes one quad of nine: 36 - 4 = 32.
    EXPECT_EQ(img->mesh().currentVertCount(), 32);
    // A sliced image asks for no more than its borders, 10 + 10.
    EXPECT_FLOAT_EQ(img->preferredSize().x, 20);
}

TEST_F(GraphicTest, ImageReadsItsSpriteForUvsBordersAndPreferredSize) {
    auto tex = std::make_shared<Texture2D>(200, 100);
    auto sprite = Sprite::Create(tex, Rect(100, 0, 100, 50), Vector2(0.5f, 0.5f), 100.0f, Vector4(10, 5, 10, 5));
    RectTransform* rt = MakeRect("icon", root, Vector2(300, 300));
    Image* img = rt->gameObject()->AddComponent<Image>();
    // The image is given a raw pointer, so the local shared pointers have to stay in scope while
    // it is used.
    img->set_sprite(sprite.get());
    EXPECT_EQ(img->mainTexture(), tex.get());
    const SpriteFrame& f = img->spriteFrame();
    // The sprite takes the right half of the 200 x 100 texture and the lower 50 rows: 100 / 200 =
    // 0.5 and 50 / 100 = 0.5. The inner values add the border: 110 / 200 = 0.55 and 5 / 100 =
    // 0.05.
    EXPECT_FLOAT_EQ(f.outerUV.x, 0.5f);
    EXPECT_FLOAT_EQ(f.outerUV.w, 0.5f);
    EXPECT_FLOAT_EQ(f.innerUV.x, 0.55f);
    EXPECT_FLOAT_EQ(f.innerUV.y, 0.05f);
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(rt), 100);
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredHeight(rt), 50);
    img->set_type(Image::Type::Sliced);
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(rt), 20);
    img->set_type(Image::Type::Simple);
    img->SetNativeSize();
    EXPECT_FLOAT_EQ(rt->rect().width, 100);
    EXPECT_FLOAT_EQ(rt->rect().height, 50);
    Frame();
    EXPECT_FLOAT_EQ(img->mesh().uv0()[2].x, 1.0f);
    EXPECT_FLOAT_EQ(img->mesh().uv0()[2].y, 0.5f);
}

TEST_F(GraphicTest, RawImageUsesItsUvRect) {
    RectTransform* rt = MakeRect("raw", root, Vector2(10, 10));
    RawImage* raw = rt->gameObject()->AddComponent<RawImage>();
    // The last two numbers are width and height, so the far corner is (0.5 + 0.5, 0.25 + 0.5).
    raw->set_uvRect(Rect(0.5f, 0.25f, 0.5f, 0.5f));
    Frame();
    EXPECT_FLOAT_EQ(raw->mesh().uv0()[0].x, 0.5f);
    EXPECT_FLOAT_EQ(raw->mesh().uv0()[0].y, 0.25f);
    EXPECT_FLOAT_EQ(raw->mesh().uv0()[2].x, 1.0f);
    EXPECT_FLOAT_EQ(raw->mesh().uv0()[2].y, 0.75f);
}

TEST_F(GraphicTest, VertexHelperStreamsAndBadIndexes) {
    VertexHelper vh;
    UIVertex q[4];
    // Each x equals the vertex's index, so the stream below can be read as the order 0, 1, 2, 2,
    // 3, 0.
    for (int i = 0; i < 4; ++i) q[i].position = Vector3(static_cast<float>(i), 0, 0);
    vh.AddUIVertexQuad(q);
    EXPECT_EQ(vh.currentVertCount(), 4);
    EXPECT_EQ(vh.currentIndexCount(), 6);
    std::vector<UIVertex> s;
    vh.GetUIVertexStream(s);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_FLOAT_EQ(s[3].position.x, 2);
    EXPECT_FLOAT_EQ(s[5].position.x, 0);
    // Stream vertices are appended unshared: 4 + 6 = 10 vertices and 6 + 6 = 12 indices.
    vh.AddUIVertexTriangleStream(s);
    EXPECT_EQ(vh.currentVertCount(), 10);
    EXPECT_EQ(vh.currentIndexCount(), 12);
    UIVertex v;
    v.position = Vector3(9, 9, 9);
    vh.SetUIVertex(v, 99);  // logged, nothing changes
    vh.PopulateUIVertex(v, -1);
    EXPECT_FLOAT_EQ(v.position.x, 9);
    vh.Clear();
    EXPECT_EQ(vh.currentVertCount(), 0);
}

TEST_F(GraphicTest, BulkQuadsHaveImplicitTrianglesAndDefaultChannels) {
    VertexHelper vh;
    // Junk is written first so that values left over from before the clear would show up in the
    // checks.
    for (int i = 0; i < 8; ++i) vh.AddVert(Vector3(99, 99, 99), Color32(1, 2, 3, 4), Vector4(9, 9, 9, 9));
    vh.Clear();
    // Storage from before the clear is reused; every field the span names is written.
    VertexHelper::QuadSpan span = vh.AppendQuadSpace(1);
    for (int i = 0; i < 4; ++i) {
        span.positions[i] = Vector3(static_cast<float>(i), 0, 0);
        span.colors[i] = Color32(255, 0, 0, 255);
        span.uv0[i] = Vector4(0.5f, 0.5f, 0, 0);
    }
    EXPECT_EQ(vh.currentVertCount(), 4);
    EXPECT_EQ(vh.currentIndexCount(), 6);
    UIVertex v;
    vh.PopulateUIVertex(v, 2);
    ExpectNear(v.position, Vector3(2, 0, 0));
    // The span offers no normals or tangents, so these must read as the defaults.
    ExpectNear(v.normal, UIVertex::simpleVert.normal);
    EXPECT_FLOAT_EQ(v.tangent.w, -1);
    // A second batch after ordinary vertices: its triangles start at its own first vertex.
    vh.AddVert(Vector3(7, 7, 7), Color32(), Vector4());
    VertexHelper::QuadSpan more = vh.AppendQuadSpace(1);
    for (int i = 0; i < 4; ++i) {
        more.positions[i] = Vector3(10.0f + static_cast<float>(i), 0, 0);
        more.colors[i] = Color32();
        more.uv0[i] = Vector4();
    }
    EXPECT_THAT(vh.indices(), ::testing::ElementsAre(0, 1, 2, 2, 3, 0, 5, 6, 7, 7, 8, 5));
    // Writing a non-default normal fills out that channel for every vertex.
    v.normal = Vector3(0, 1, 0);
    // The helper holds 4 + 1 + 4 = 9 vertices, so the normals grow to nine entries; the ones not
    // written keep the default.
    vh.SetUIVertex(v, 6);
    ASSERT_EQ(vh.normals().size(), 9u);
    ExpectNear(vh.normals()[6], Vector3(0, 1, 0));
    ExpectNear(vh.normals()[0], UIVertex::simpleVert.normal);
}

}  // namespace
}  // namespace OvraEngine::testing
