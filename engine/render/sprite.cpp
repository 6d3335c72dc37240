/*
 * Builds sprites as pixel rectangles on a texture, converts those rectangles to texture
 * coordinates, and groups sprites in an atlas searched linearly by name or by identity.
 */
#include "engine/render/sprite.h"

namespace OvraEngine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, const Rect& rect, const Vector2& pivot,
                                       float pixelsPerUnit, const Vector4& border) {
    auto s = std::make_shared<Sprite>();
    s->texture_ = std::move(texture);
    s->rect_ = rect;
    s->pivot_ = pivot;
    s->pixels_per_unit_ = pixelsPerUnit;
    s->border_ = border;
    return s;
}

Vector4 Sprite::uv() const {
    // A missing or zero-size texture counts as 1 wide, which avoids dividing by zero.
    const float w = texture_ && texture_->width() > 0 ? static_cast<float>(texture_->width()) : 1.0f;
    const float h = texture_ && texture_->height() > 0 ? static_cast<float>(texture_->height()) : 1.0f;
    // Packed as min u, min v, max u, max v. A 64x32 rect at (64, 0) on a 256x128 texture gives
    // (0.25, 0, 0.5, 0.25).
    return Vector4(rect_.x / w, rect_.y / h, (rect_.x + rect_.width) / w, (rect_.y + rect_.height) / h);
}

void SpriteAtlas::AddSprite(std::shared_ptr<Sprite> sprite) {
    if (!sprite) return;
    // Marked before the move below, which leaves the local pointer empty.
    sprite->set_packed(true);
    sprites_.push_back(std::move(sprite));
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
    for (const auto& s : sprites_)
        if (s->name() == name) return s;
    return nullptr;
}

bool SpriteAtlas::CanBindTo(const Sprite* sprite) const {
    for (const auto& s : sprites_)
        if (s.get() == sprite) return true;
    return false;
}

}  // namespace OvraEngine
