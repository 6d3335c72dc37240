/*
 * Maps reads of a bounded window onto the wrapped stream and unmasks the bytes in place; position_
 * is the one cursor Seek and Read go by, so a Read first places the wrapped stream to match it.
 */
#include "framework/resources/asset_bundle_stream.h"

#include <algorithm>

namespace ovra::AssetBundles {

AssetBundleStream::AssetBundleStream(std::unique_ptr<OvraEngine::Stream> inner, int64_t start, int64_t length,
                                     uint8_t mask)
    : inner_(std::move(inner)), start_(std::max<int64_t>(start, 0)), length_(std::max<int64_t>(length, 0)),
      mask_(mask) {
    // A window reaching past the end of a stream of known length ends with that stream.
    if (inner_ && inner_->Length() >= 0) length_ = std::clamp<int64_t>(inner_->Length() - start_, 0, length_);
}

int64_t AssetBundleStream::Seek(int64_t offset, OvraEngine::SeekOrigin origin) {
    int64_t base = 0;
    if (origin == OvraEngine::SeekOrigin::Current) base = position_;
    if (origin == OvraEngine::SeekOrigin::End) base = length_;
    const int64_t target = base + offset;
    // The window's end is a valid target, where Read then returns 0; a refused seek leaves
    // position_ as it was.
    if (!inner_ || target < 0 || target > length_) return -1;
    position_ = target;
    return position_;
}

int AssetBundleStream::Read(uint8_t* buffer, int offset, int count) {
    if (!inner_ || !buffer || offset < 0 || count <= 0 || position_ >= length_) return 0;
    const int want = static_cast<int>(std::min<int64_t>(count, length_ - position_));
    if (inner_->Seek(start_ + position_, OvraEngine::SeekOrigin::Begin) < 0) return 0;
    const int got = inner_->Read(buffer, offset, want);
    // Runs before position_ advances, because the key follows the byte's place in the window: with
    // mask_ 0x5A, position 0x102 gives 0x5A ^ 0x02 = 0x58.
    for (int i = 0; i < got; ++i)
        buffer[offset + i] ^= static_cast<uint8_t>(mask_ ^ static_cast<uint8_t>((position_ + i) & 0xFF));
    if (got > 0) position_ += got;
    return std::max(got, 0);
}

void AssetBundleStream::Close() {
    if (inner_) inner_->Close();
    inner_.reset();
}

}  // namespace ovra::AssetBundles
