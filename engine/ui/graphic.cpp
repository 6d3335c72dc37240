/*
 * Builds the meshes of drawable interface elements and decides whether a pointer hit on them
 * counts. Setters raise flags and register the graphic with CanvasUpdateRegistry; a later Rebuild
 * calls UpdateGeometry, which clears the mesh, lets the virtual OnPopulateMesh fill it and passes
 * it through the enabled mesh effects. Images pick a generator by type and read texture
 * coordinates and borders from a cached SpriteFrame. Raycast walks up the hierarchy and asks
 * canvas groups and filters, among them the two masks at the end.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/math/mathf.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_update.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"

namespace OvraEngine {

Graphic::Graphic() = default;
// Unregistering here keeps a later rebuild pass from reaching a destroyed object, even if
// OnDisable did not run for it.
Graphic::~Graphic() { CanvasUpdateRegistry::UnRegisterGraphic(this); }

// An unchanged colour returns early and costs no rebuild. A changed one needs new vertices,
// because the colour is stored in them.
void Graphic::set_color(const Color& c) {
    if (c.r == color_.r && c.g == color_.g && c.b == color_.b && c.a == color_.a) return;
    color_ = c;
    SetVerticesDirty();
}

void Graphic::set_material(Material* m) {
    if (m == material_) return;
    material_ = m;
    SetMaterialDirty();
}

Canvas* Graphic::canvas() const { return GetComponentInParent<Canvas>(true); }

void Graphic::SetAllDirty() {
    SetLayoutDirty();
    SetVerticesDirty();
    SetMaterialDirty();
}

// The flag is raised even while inactive, but only an active graphic registers. OnEnable marks
// everything again, so a change made while disabled is still picked up.
void Graphic::SetVerticesDirty() {
    vertices_dirty_ = true;
    if (isActiveAndEnabled()) CanvasUpdateRegistry::RegisterGraphicForRebuild(this);
}

void Graphic::SetMaterialDirty() {
    material_dirty_ = true;
    if (isActiveAndEnabled()) CanvasUpdateRegistry::RegisterGraphicForRebuild(this);
}

void Graphic::SetLayoutDirty() {
    if (isActiveAndEnabled()) LayoutRebuilder::MarkLayoutForRebuild(rectTransform());
}

void Graphic::OnEnable() {
    // This comes first because SetAllDirty hands rectTransform() to the layout marker.
    RectTransform::Ensure(gameObject());
    SetAllDirty();
}

// Marks the layout directly, since SetLayoutDirty does nothing once isActiveAndEnabled is false.
// The groups above can then close the gap.
void Graphic::OnDisable() {
    CanvasUpdateRegistry::UnRegisterGraphic(this);
    if (auto* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void Graphic::OnRectTransformDimensionsChange() { SetVerticesDirty(); }
// Group alpha is multiplied into the vertex colour, so a change in a group needs a new mesh.
void Graphic::OnCanvasGroupChanged() { SetVerticesDirty(); }

// A change of material alone keeps the current mesh: its flag is cleared and rebuild_count_ stays
// the same.
void Graphic::Rebuild() {
    if (vertices_dirty_) UpdateGeometry();
    material_dirty_ = false;
}

void Graphic::UpdateGeometry() {
    mesh_.Clear();
    const RectTransform* rt = rectTransform();
    // A missing rectangle or a negative width or height leaves the mesh empty instead of keeping
    // the old shape.
    if (rt && rt->rect().width >= 0 && rt->rect().height >= 0) OnPopulateMesh(mesh_);
    // Effects run in component order, only while enabled and only over a mesh with vertices.
    if (GameObject* go = gameObject())
        for (Component* c : go->components()) {
            auto* mod = dynamic_cast<IMeshModifier*>(c);
            // The vertex count is tested again for each component, so an effect that empties the
            // mesh also stops the ones after it.
            if (!mod || !c->isActiveAndEnabled() || mesh_.currentVertCount() == 0) continue;
            mod->ModifyMesh(mesh_);
        }
    vertices_dirty_ = false;
    ++rebuild_count_;
}

float Graphic::inheritedAlpha() const { return CanvasGroup::InheritedAlpha(gameObject()); }

// Works on a copy, so color() keeps the value that was set. A colour alpha of 0.5 under an
// inherited alpha of 0.5 gives 0.25.
Color32 Graphic::VertexColor() const {
    Color c = color_;
    c.a *= inheritedAlpha();
    return Color32(c);
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
    const Rect r = GetPixelAdjustedRect();
    const Color32 col = VertexColor();
    // Corners run bottom-left, top-left, top-right, bottom-right, and the two triangles share the
    // diagonal from 0 to 2.
    vh.AddVert(Vector3(r.xMin(), r.yMin(), 0), col, Vector4(0, 0, 0, 0));
    vh.AddVert(Vector3(r.xMin(), r.yMax(), 0), col, Vector4(0, 1, 0, 0));
    vh.AddVert(Vector3(r.xMax(), r.yMax(), 0), col, Vector4(1, 1, 0, 0));
    vh.AddVert(Vector3(r.xMax(), r.yMin(), 0), col, Vector4(1, 0, 0, 0));
    vh.AddTriangle(0, 1, 2);
    vh.AddTriangle(2, 3, 0);
}

Rect Graphic::GetPixelAdjustedRect() const { return RectTransformUtility::PixelAdjustRect(rectTransform(), canvas()); }

// Starts at the graphic's own object and climbs to the root; the first veto ends the walk with
// false, and reaching the top without one accepts the hit. Disabled components are skipped, so a
// disabled group or filter neither blocks nor stops the walk.
bool Graphic::Raycast(const Vector2& screenPoint, const Camera* eventCamera) {
    if (!isActiveAndEnabled()) return false;
    for (Transform* t = transform(); t; t = t->parent()) {
        GameObject* go = t->gameObject();
        for (Component* c : go->components()) {
            if (!c->isActiveAndEnabled()) continue;
            if (auto* g = dynamic_cast<CanvasGroup*>(c)) {
                if (!g->blocksRaycasts()) return false;
                continue;
            }
            if (auto* f = dynamic_cast<ICanvasRaycastFilter*>(c))
                if (!f->IsRaycastLocationValid(screenPoint, eventCamera)) return false;
        }
        // A group that ignores its parents is judged by its own blocksRaycasts first, then ends
        // the group checks. For example, a panel with such a group stays clickable under a root
        // group that does not block raycasts.
        bool stop = false;
        for (CanvasGroup* g : go->GetComponents<CanvasGroup>())
            if (g->isActiveAndEnabled() && g->ignoreParentGroups()) stop = true;
        if (stop) {
            // Filters above still apply; only the groups above stop counting.
            for (Transform* u = t->parent(); u; u = u->parent())
                for (Component* c : u->gameObject()->components())
                    if (auto* f = dynamic_cast<ICanvasRaycastFilter*>(c);
                        f && c->isActiveAndEnabled() && !f->IsRaycastLocationValid(screenPoint, eventCamera))
                        return false;
            return true;
        }
    }
    return true;
}

// ---- mesh effects ---------------------------------------------------------------------------
Graphic* BaseMeshEffect::graphic() const { return GetComponent<Graphic>(); }
void BaseMeshEffect::OnEnable() {
    if (Graphic* g = graphic()) g->SetVerticesDirty();
}
// The rebuild that follows skips this effect through its isActiveAndEnabled check, which restores
// the plain mesh.
void BaseMeshEffect::OnDisable() {
    if (Graphic* g = graphic()) g->SetVerticesDirty();
}

// ---- images ---------------------------------------------------------------------------------
namespace {
// One resolver is shared by all images. Being a local static, it is constructed on first use,
// whatever the order in which other statics start up.
std::function<SpriteFrame(const Sprite*)>& Resolver() {
    static std::function<SpriteFrame(const Sprite*)> r;
    return r;
}

// Maps fractions of the rectangle to a point inside a (xMin, yMin, xMax, yMax) range. With (0.5,
// 0, 1, 0.5), fx 0.5 and fy 1 give (0.75, 0.5).
Vector4 Lerp4(const Vector4& uv, float fx, float fy) {
    return Vector4(uv.x + (uv.z - uv.x) * fx, uv.y + (uv.w - uv.y) * fy, 0, 0);
}

void AddQuad(VertexHelper& vh, const Vector2& a, const Vector2& b, const Vector2& uva, const Vector2& uvb,
             const Color32& col) {
    // Indices are offset by the vertices already present, so several quads can share one mesh, as
    // the sliced image needs.
    const int base = vh.currentVertCount();
    vh.AddVert(Vector3(a.x, a.y, 0), col, Vector4(uva.x, uva.y, 0, 0));
    vh.AddVert(Vector3(a.x, b.y, 0), col, Vector4(uva.x, uvb.y, 0, 0));
    vh.AddVert(Vector3(b.x, b.y, 0), col, Vector4(uvb.x, uvb.y, 0, 0));
    vh.AddVert(Vector3(b.x, a.y, 0), col, Vector4(uvb.x, uva.y, 0, 0));
    vh.AddTriangle(base, base + 1, base + 2);
    vh.AddTriangle(base + 2, base + 3, base);
}
}  // namespace

void Image::SetSpriteFrameResolver(std::function<SpriteFrame(const Sprite*)> resolver) {
    Resolver() = std::move(resolver);
}

SpriteFrame Image::FrameOf(const Sprite* s) {
    SpriteFrame f;
    if (!s) return f;
    const Rect r = s->rect();
    f.size = Vector2(r.width, r.height);
    f.border = s->border();
    f.outerUV = s->uv();
    f.pixelsPerUnit = s->pixelsPerUnit();
    const Texture* t = s->texture().get();
    // Without a usable texture the sprite's own size stands in, at least 1, so the border division
    // below cannot divide by zero. For a sprite filling a 64 pixel texture, a 16 pixel border puts
    // the inner range at 0.25 to 0.75.
    const float tw = t && t->width() > 0 ? static_cast<float>(t->width()) : std::max(r.width, 1.0f);
    const float th = t && t->height() > 0 ? static_cast<float>(t->height()) : std::max(r.height, 1.0f);
    // Border order: left, bottom, right, top.
    f.innerUV = Vector4(f.outerUV.x + f.border.x / tw, f.outerUV.y + f.border.y / th, f.outerUV.z - f.border.z / tw,
                        f.outerUV.w - f.border.w / th);
    return f;
}

Texture* Image::mainTexture() const { return sprite_ ? sprite_->texture().get() : nullptr; }

void Image::set_sprite(Sprite* s) {
    // Setting the same sprite again returns here, so it neither asks the resolver again nor
    // replaces a frame given through set_spriteFrame.
    if (s == sprite_) return;
    sprite_ = s;
    if (s) {
        frame_ = Resolver() ? Resolver()(s) : FrameOf(s);
        has_frame_ = true;
    } else {
        has_frame_ = false;
        // The default frame covers the full 0 to 1 range, so an image without a sprite still draws
        // a whole quad.
        frame_ = SpriteFrame{};
    }
    SetAllDirty();
}

// Overrides only the frame; sprite_ and therefore mainTexture stay as they were.
void Image::set_spriteFrame(const SpriteFrame& f) {
    frame_ = f;
    has_frame_ = true;
    SetAllDirty();
}

void Image::set_type(Type t) {
    type_ = t;
    SetVerticesDirty();
}
// Origin numbers mean different edges or corners for each method, so the origin goes back to 0.
// Set the method first and the origin afterwards.
void Image::set_fillMethod(FillMethod m) {
    fill_method_ = m;
    fill_origin_ = 0;
    SetVerticesDirty();
}
void Image::set_fillAmount(float v) {
    const float c = Mathf::Clamp01(v);
    if (c == fill_amount_) return;
    fill_amount_ = c;
    SetVerticesDirty();
}
void Image::set_fillOrigin(int o) {
    fill_origin_ = o;
    SetVerticesDirty();
}
void Image::set_fillClockwise(bool v) {
    fill_clockwise_ = v;
    SetVerticesDirty();
}
void Image::set_fillCenter(bool v) {
    fill_center_ = v;
    SetVerticesDirty();
}
void Image::set_preserveAspect(bool v) {
    preserve_aspect_ = v;
    SetVerticesDirty();
}
void Image::set_pixelsPerUnitMultiplier(float v) {
    // The floor of 0.01 keeps this usable as a divisor in GenerateSliced.
    ppu_multiplier_ = std::max(0.01f, v);
    SetAllDirty();
}

// Gives sprite pixels per canvas unit: a sprite at 200 on a canvas with a reference of 100 gives
// 2, so 20 pixels cover 10 units. Both sides fall back to 100.
float Image::pixelsPerUnit() const {
    const float sprite_ppu = has_frame_ ? frame_.pixelsPerUnit : 100.0f;
    const Canvas* c = canvas();
    const float ref = c ? c->referencePixelsPerUnit() : 100.0f;
    return sprite_ppu / ref;
}

Vector2 Image::preferredSize() const {
    if (!has_frame_) return Vector2::zero;
    const float ppu = pixelsPerUnit();
    // A sliced or tiled image can stretch its middle, so it asks only for room for its borders.
    if (type_ == Type::Sliced || type_ == Type::Tiled)
        return Vector2((frame_.border.x + frame_.border.z) / ppu, (frame_.border.y + frame_.border.w) / ppu);
    return frame_.size / ppu;
}

void Image::SetNativeSize() {
    if (!has_frame_) return;
    if (auto* rt = rectTransform()) {
        // Once both anchors coincide, the parent's size adds nothing and sizeDelta is the full
        // size.
        rt->set_anchorMax(rt->anchorMin());
        rt->set_sizeDelta(frame_.size / pixelsPerUnit());
    }
}

void Image::OnPopulateMesh(VertexHelper& vh) {
    switch (type_) {
        case Type::Simple: GenerateSimple(vh); break;
        case Type::Sliced:
        case Type::Tiled: GenerateSliced(vh); break;
        case Type::Filled: GenerateFilled(vh); break;
    }
}

void Image::GenerateSimple(VertexHelper& vh) {
    Rect r = GetPixelAdjustedRect();
    if (preserve_aspect_ && has_frame_ && frame_.size.x > 0 && frame_.size.y > 0) {
        const float aspect = frame_.size.x / frame_.size.y;
        // The rectangle is wider than the sprite, so the width shrinks and the pivot decides where
        // the spare room goes. A 200 by 100 area with a square sprite and pivot 0.5 becomes 100
        // wide, moved right by 50.
        if (r.width / r.height > aspect) {
            const float w = r.height * aspect;
            r.x += (r.width - w) * rectTransform()->pivot().x;
            r.width = w;
        } else {
            const float h = r.width / aspect;
            r.y += (r.height - h) * rectTransform()->pivot().y;
            r.height = h;
        }
    }
    const Vector4& uv = frame_.outerUV;
    AddQuad(vh, r.min(), r.max(), Vector2(uv.x, uv.y), Vector2(uv.z, uv.w), VertexColor());
}

void Image::GenerateSliced(VertexHelper& vh) {
    // Without borders there is nothing to slice, and one quad gives the same picture.
    if (!has_frame_ || (frame_.border.x + frame_.border.y + frame_.border.z + frame_.border.w) <= 0) {
        GenerateSimple(vh);
        return;
    }
    const Rect r = GetPixelAdjustedRect();
    const float ppu = pixelsPerUnit() * ppu_multiplier_;
    Vector4 b(frame_.border.x / ppu, frame_.border.y / ppu, frame_.border.z / ppu, frame_.border.w / ppu);
    // Borders larger than the rectangle shrink in proportion.
    const float sx = b.x + b.z > r.width && b.x + b.z > 0 ? r.width / (b.x + b.z) : 1.0f;
    // Each axis shrinks separately: bottom and top borders of 30 each in a height of 40 are scaled
    // by 2/3 to 20 each.
    const float sy = b.y + b.w > r.height && b.y + b.w > 0 ? r.height / (b.y + b.w) : 1.0f;
    b.x *= sx;
    b.z *= sx;
    b.y *= sy;
    b.w *= sy;
    // Four cuts per axis bound three columns and three rows; the matching cuts in us and vs keep
    // the corners unstretched in the texture.
    const float xs[4] = {r.xMin(), r.xMin() + b.x, r.xMax() - b.z, r.xMax()};
    const float ys[4] = {r.yMin(), r.yMin() + b.y, r.yMax() - b.w, r.yMax()};
    const Vector4& o = frame_.outerUV;
    const Vector4& in = frame_.innerUV;
    const float us[4] = {o.x, in.x, in.z, o.z};
    const float vs[4] = {o.y, in.y, in.w, o.w};
    const Color32 col = VertexColor();
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            if (!fill_center_ && x == 1 && y == 1) continue;
            // Empty strips add no quad, such as the middle one after borders were shrunk to fit,
            // or the side of a missing border.
            if (xs[x + 1] - xs[x] <= 0 || ys[y + 1] - ys[y] <= 0) continue;
            AddQuad(vh, Vector2(xs[x], ys[y]), Vector2(xs[x + 1], ys[y + 1]), Vector2(us[x], vs[y]),
                    Vector2(us[x + 1], vs[y + 1]), col);
        }
}

void Image::GenerateFilled(VertexHelper& vh) {
    if (fill_amount_ <= 0.0f) return;
    const Rect r = GetPixelAdjustedRect();
    const Vector4& uv = frame_.outerUV;
    const Color32 col = VertexColor();
    if (fill_method_ == FillMethod::Horizontal || fill_method_ == FillMethod::Vertical) {
        // Both linear fills share this code through the axis index. The texture range is cut by
        // the same fraction as the rectangle, so the picture is cropped, not squeezed: at 0.25
        // over 0 to 200, origin 1 keeps 150 to 200, and other origins keep 0 to 50.
        const int axis = fill_method_ == FillMethod::Horizontal ? 0 : 1;
        Vector2 a = r.min(), b = r.max();
        Vector2 ua(uv.x, uv.y), ub(uv.z, uv.w);
        if (fill_origin_ == 1) {
            a[axis] = b[axis] - (b[axis] - a[axis]) * fill_amount_;
            ua[axis] = ub[axis] - (ub[axis] - ua[axis]) * fill_amount_;
        } else {
            b[axis] = a[axis] + (b[axis] - a[axis]) * fill_amount_;
            ub[axis] = ua[axis] + (ub[axis] - ua[axis]) * fill_amount_;
        }
        AddQuad(vh, a, b, ua, ub, col);
        return;
    }
    // Radial fills: a fan from the fill centre over the swept part of the rectangle.
    Vector2 c;
    float start = 0.0f, sweep = 0.0f;
    // Keeps the table index within 0 to 3 for whatever origin was set.
    const int o = fill_origin_ & 3;
    if (fill_method_ == FillMethod::Radial360) {
        c = r.center();
        // Angles are in degrees, counter-clockwise from the positive x axis, as atan2 gives them.
        static const float kStart[4] = {-90.0f, 0.0f, 90.0f, 180.0f};  // bottom, right, top, left
        start = kStart[o];
        sweep = 360.0f;
    } else if (fill_method_ == FillMethod::Radial180) {
        static const Vector2 kAt[4] = {{0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 0.5f}};
        static const float kStart[4] = {180.0f, 90.0f, 0.0f, 270.0f};  // bottom, left, top, right
        c = Vector2(r.x + r.width * kAt[o].x, r.y + r.height * kAt[o].y);
        start = kStart[o];
        sweep = 180.0f;
    } else {
        static const Vector2 kAt[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        static const float kStart[4] = {90.0f, 0.0f, 270.0f, 180.0f};  // corners bl, tl, tr, br
        c = Vector2(r.x + r.width * kAt[o].x, r.y + r.height * kAt[o].y);
        start = kStart[o];
        sweep = 90.0f;
    }
    const float dir = fill_clockwise_ ? -1.0f : 1.0f;
    // Counter-clockwise part fills start from the other end of the same quarter or half.
    if (fill_method_ != FillMethod::Radial360 && !fill_clockwise_) start -= sweep;
    const float total = sweep * fill_amount_;
    // Angles are measured from the start in the fill direction. A corner inside the sweep needs
    // its own vertex, or the fan would cut it off. A square filled to 0.5 by Radial360 gets 0, 45,
    // 135 and 180, hence three triangles.
    std::vector<float> angles{0.0f, total};
    const Vector2 corners[4] = {r.min(), Vector2(r.xMin(), r.yMax()), r.max(), Vector2(r.xMax(), r.yMin())};
    for (const Vector2& k : corners) {
        const Vector2 d = k - c;
        // In a Radial90 fill one corner is the centre itself and has no direction.
        if (d.sqrMagnitude() < 1e-12f) continue;
        float a = std::atan2(d.y, d.x) * Mathf::Rad2Deg;
        // Adding 720 keeps the value positive before fmod, so the result lies in 0 to 360.
        float rel = std::fmod((a - start) * dir + 720.0f, 360.0f);
        if (rel > 0.0f && rel < total) angles.push_back(rel);
    }
    std::sort(angles.begin(), angles.end());
    // Finds where a ray from the centre leaves the rectangle by taking the nearest side it points
    // to. Components near zero are ignored: at 90 degrees the cosine is a tiny non-zero value, and
    // with the centre on that side it would pull the point back to the centre.
    auto boundary = [&](float rel) {
        const float a = (start + dir * rel) * Mathf::Deg2Rad;
        const Vector2 d(std::cos(a), std::sin(a));
        float t = 1e30f;
        if (d.x > 1e-6f) t = std::min(t, (r.xMax() - c.x) / d.x);
        if (d.x < -1e-6f) t = std::min(t, (r.xMin() - c.x) / d.x);
        if (d.y > 1e-6f) t = std::min(t, (r.yMax() - c.y) / d.y);
        if (d.y < -1e-6f) t = std::min(t, (r.yMin() - c.y) / d.y);
        return c + d * std::max(t, 0.0f);
    };
    // Texture coordinates follow the position in the full rectangle, so the picture stays in place
    // as the fill grows.
    auto vert = [&](const Vector2& p) {
        const float fx = r.width != 0 ? (p.x - r.x) / r.width : 0.0f;
        const float fy = r.height != 0 ? (p.y - r.y) / r.height : 0.0f;
        vh.AddVert(Vector3(p.x, p.y, 0), col, Lerp4(uv, fx, fy));
    };
    const int centre = vh.currentVertCount();
    vert(c);
    // The angles are sorted, so neighbouring vertices form the fan's triangles with the centre.
    for (float a : angles) vert(boundary(a));
    for (int i = 1; i < static_cast<int>(angles.size()); ++i)
        vh.AddTriangle(centre, centre + i, centre + i + 1);
}

void RawImage::set_texture(Texture* t) {
    texture_ = t;
    // The mesh does not depend on the texture, so the vertices stay as they are.
    SetMaterialDirty();
}
void RawImage::set_uvRect(const Rect& r) {
    uv_rect_ = r;
    SetVerticesDirty();
}
void RawImage::OnPopulateMesh(VertexHelper& vh) {
    const Rect r = GetPixelAdjustedRect();
    AddQuad(vh, r.min(), r.max(), uv_rect_.min(), uv_rect_.max(), VertexColor());
}

// Without a graphic on the same object the mask counts as off and lets hits through.
bool Mask::MaskEnabled() const { return isActiveAndEnabled() && GetComponent<Graphic>() != nullptr; }

bool Mask::IsRaycastLocationValid(const Vector2& sp, const Camera* cam) {
    if (!MaskEnabled()) return true;
    // Tests the rectangle, not the shape drawn by the graphic.
    return RectTransformUtility::RectangleContainsScreenPoint(rectTransform(), sp, cam);
}

bool RectMask2D::IsRaycastLocationValid(const Vector2& sp, const Camera* cam) {
    if (!isActiveAndEnabled()) return true;
    return RectTransformUtility::RectangleContainsScreenPoint(rectTransform(), sp, cam);
}

}  // namespace OvraEngine
