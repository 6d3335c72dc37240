// Drawable interface elements. A graphic marks itself dirty when something that shapes its mesh
// changes; the per-frame rebuild (canvas_update.h) then regenerates the mesh into a
// VertexHelper and runs the object's mesh effects over it in component order.
#pragma once

#include <functional>

#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_behaviour.h"
#include "engine/ui/vertex_helper.h"

namespace OvraEngine {

class Camera;
class Canvas;
class Material;
class Texture;
class Sprite;

// A component that rewrites the mesh of the graphic on its object.
class IMeshModifier {
public:
    virtual ~IMeshModifier() = default;
    virtual void ModifyMesh(VertexHelper& vh) = 0;
};

// A component that can veto a raycast hit on its object or its descendants.
class ICanvasRaycastFilter {
public:
    virtual ~ICanvasRaycastFilter() = default;
    virtual bool IsRaycastLocationValid(const Vector2& screenPoint, const Camera* eventCamera) = 0;
};

class Graphic : public UIBehaviour {
public:
    Graphic();
    ~Graphic() override;

    const Color& color() const { return color_; }
    void set_color(const Color& c);
    Material* material() const { return material_; }
    void set_material(Material* m);
    virtual Texture* mainTexture() const { return nullptr; }
    bool raycastTarget() const { return raycast_target_; }
    void set_raycastTarget(bool v) { raycast_target_ = v; }
    // Extends (negative) or shrinks the raycast area: left, bottom, right, top.
    const Vector4& raycastPadding() const { return raycast_padding_; }
    void set_raycastPadding(const Vector4& p) { raycast_padding_ = p; }

    Canvas* canvas() const;
    // Draw order within the canvas (later draws on top); -1 until first drawn.
    int depth() const { return depth_; }
    void set_depth(int d) { depth_ = d; }

    virtual void SetAllDirty();
    virtual void SetVerticesDirty();
    virtual void SetMaterialDirty();
    virtual void SetLayoutDirty();
    bool verticesDirty() const { return vertices_dirty_; }

    // Rebuilds what is dirty now (the per-frame rebuild calls it).
    virtual void Rebuild();
    // Generates the mesh into `vh` and runs the mesh effects; leaves the graphic clean.
    void UpdateGeometry();
    // The mesh of the last rebuild.
    const VertexHelper& mesh() const { return mesh_; }
    int rebuildCount() const { return rebuild_count_; }

    Rect GetPixelAdjustedRect() const;
    // The final hit test after the rectangle test: filters up the hierarchy and canvas groups.
    virtual bool Raycast(const Vector2& screenPoint, const Camera* eventCamera);

    // Alpha of the canvas groups above, times the colour's alpha, for the mesh.
    float inheritedAlpha() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;
    void OnCanvasGroupChanged() override;

protected:
    // Default: one quad over the rectangle in the graphic's colour.
    virtual void OnPopulateMesh(VertexHelper& vh);
    Color32 VertexColor() const;

    Color color_ = Color::white;

private:
    Material* material_ = nullptr;
    bool raycast_target_ = true;
    Vector4 raycast_padding_;
    int depth_ = -1;
    bool vertices_dirty_ = true;
    bool material_dirty_ = true;
    int rebuild_count_ = 0;
    VertexHelper mesh_;
};

// A graphic a mask can clip.
class MaskableGraphic : public Graphic {
public:
    bool maskable() const { return maskable_; }
    void set_maskable(bool v) { maskable_ = v; }

private:
    bool maskable_ = true;
};

// Base of mesh effects: marks the graphic dirty when switched on or off.
class BaseMeshEffect : public UIBehaviour, public IMeshModifier {
public:
    Graphic* graphic() const;
    void OnEnable() override;
    void OnDisable() override;
};

// What an image shows of its sprite. Sizes in pixels; uvs as (xMin, yMin, xMax, yMax).
struct SpriteFrame {
    Vector2 size{0, 0};
    Vector4 border;      // left, bottom, right, top in pixels
    Vector4 outerUV{0, 0, 1, 1};
    Vector4 innerUV{0, 0, 1, 1};
    float pixelsPerUnit = 100.0f;
};

class Image : public MaskableGraphic, public ILayoutElement {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    enum Origin { OriginLeft = 0, OriginBottom = 0, OriginRight = 1, OriginTop = 1 };

    Sprite* sprite() const { return sprite_; }
    void set_sprite(Sprite* s);
    const SpriteFrame& spriteFrame() const { return frame_; }
    void set_spriteFrame(const SpriteFrame& f);
    // The frame a sprite shows: its rectangle, border, texture corners and pixels per unit.
    static SpriteFrame FrameOf(const Sprite* sprite);
    // Replaces FrameOf for sprites set from now on (null: back to FrameOf).
    static void SetSpriteFrameResolver(std::function<SpriteFrame(const Sprite*)> resolver);
    Texture* mainTexture() const override;

    Type type() const { return type_; }
    void set_type(Type t);
    FillMethod fillMethod() const { return fill_method_; }
    void set_fillMethod(FillMethod m);
    float fillAmount() const { return fill_amount_; }
    void set_fillAmount(float v);  // clamped to [0, 1]
    int fillOrigin() const { return fill_origin_; }
    void set_fillOrigin(int o);
    bool fillClockwise() const { return fill_clockwise_; }
    void set_fillClockwise(bool v);
    bool fillCenter() const { return fill_center_; }
    void set_fillCenter(bool v);
    bool preserveAspect() const { return preserve_aspect_; }
    void set_preserveAspect(bool v);
    float pixelsPerUnitMultiplier() const { return ppu_multiplier_; }
    void set_pixelsPerUnitMultiplier(float v);

    float pixelsPerUnit() const;
    Vector2 preferredSize() const;
    void SetNativeSize();

    // Layout element: the sprite's size (its borders for sliced and tiled images).
    float preferredWidth() const override { return preferredSize().x; }
    float preferredHeight() const override { return preferredSize().y; }

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    void GenerateSimple(VertexHelper& vh);
    void GenerateSliced(VertexHelper& vh);
    void GenerateFilled(VertexHelper& vh);
    Sprite* sprite_ = nullptr;
    SpriteFrame frame_;
    bool has_frame_ = false;
    Type type_ = Type::Simple;
    FillMethod fill_method_ = FillMethod::Radial360;
    float fill_amount_ = 1.0f;
    int fill_origin_ = 0;
    bool fill_clockwise_ = true;
    bool fill_center_ = true;
    bool preserve_aspect_ = false;
    float ppu_multiplier_ = 1.0f;
};

class RawImage : public MaskableGraphic {
public:
    Texture* texture() const { return texture_; }
    void set_texture(Texture* t);
    Texture* mainTexture() const override { return texture_; }
    const Rect& uvRect() const { return uv_rect_; }
    void set_uvRect(const Rect& r);

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    Texture* texture_ = nullptr;
    Rect uv_rect_{0, 0, 1, 1};
};

// Clips children to the graphic on its object; pointer hits outside it are refused.
class Mask : public UIBehaviour, public ICanvasRaycastFilter {
public:
    bool showMaskGraphic() const { return show_mask_graphic_; }
    void set_showMaskGraphic(bool v) { show_mask_graphic_ = v; }
    bool MaskEnabled() const;
    bool IsRaycastLocationValid(const Vector2& screenPoint, const Camera* eventCamera) override;

private:
    bool show_mask_graphic_ = true;
};

// Clips children to its rectangle without a graphic.
class RectMask2D : public UIBehaviour, public ICanvasRaycastFilter {
public:
    bool IsRaycastLocationValid(const Vector2& screenPoint, const Camera* eventCamera) override;
};

}  // namespace OvraEngine
