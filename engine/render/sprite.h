// Sprites (a rectangle of a texture with a pivot) and sprite atlases (sprites packed into one
// texture, found by name).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/render/texture.h"

namespace OvraEngine {

class Sprite : public Object {
public:
    Sprite() = default;
    // rect in pixels of the texture; pivot relative to the rect (0.5, 0.5 is the centre).
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, const Rect& rect, const Vector2& pivot,
                                          float pixelsPerUnit = 100.0f, const Vector4& border = Vector4());

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    void set_texture(std::shared_ptr<Texture2D> t) { texture_ = std::move(t); }
    const Rect& rect() const { return rect_; }
    void set_rect(const Rect& r) { rect_ = r; }
    const Rect& textureRect() const { return rect_; }
    // The pivot in pixels from the rect's bottom-left corner.
    Vector2 pivot() const { return Vector2(pivot_.x * rect_.width, pivot_.y * rect_.height); }
    const Vector2& normalizedPivot() const { return pivot_; }
    void set_normalizedPivot(const Vector2& p) { pivot_ = p; }
    float pixelsPerUnit() const { return pixels_per_unit_; }
    void set_pixelsPerUnit(float v) { pixels_per_unit_ = v; }
    const Vector4& border() const { return border_; }
    void set_border(const Vector4& b) { border_ = b; }
    bool packed() const { return packed_; }
    void set_packed(bool v) { packed_ = v; }
    // Texture coordinates of the rect's corners: min (x, y) and max (z, w).
    Vector4 uv() const;

private:
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_{0.5f, 0.5f};
    float pixels_per_unit_ = 100.0f;
    Vector4 border_;
    bool packed_ = false;
};

class SpriteAtlas : public Object {
public:
    SpriteAtlas() = default;
    explicit SpriteAtlas(std::string name) : Object(std::move(name)) {}

    const std::string& tag() const { return tag_; }
    void set_tag(std::string t) { tag_ = std::move(t); }
    bool isVariant() const { return is_variant_; }
    void set_isVariant(bool v) { is_variant_ = v; }
    int spriteCount() const { return static_cast<int>(sprites_.size()); }
    void AddSprite(std::shared_ptr<Sprite> sprite);
    // The packed sprite of that name (exact), or null.
    std::shared_ptr<Sprite> GetSprite(std::string_view name) const;
    const std::vector<std::shared_ptr<Sprite>>& GetSprites() const { return sprites_; }
    bool CanBindTo(const Sprite* sprite) const;

private:
    std::string tag_;
    bool is_variant_ = false;
    std::vector<std::shared_ptr<Sprite>> sprites_;
};

}  // namespace OvraEngine
