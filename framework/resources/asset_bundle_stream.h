// A read-only window onto another stream whose bytes are unmasked by their position: the byte at
// window position p reads as stored ^ mask ^ (p & 0xFF). It serves bundles stored inside a larger
// file under a rolling mask; the loader opens bundles through ABFileStream, and nothing in the
// player constructs this one.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/assets/stream.h"

namespace ovra::AssetBundles {

class AssetBundleStream : public OvraEngine::Stream {
public:
    // The window [start, start + length) of `inner`, which the stream then owns.
    AssetBundleStream(std::unique_ptr<OvraEngine::Stream> inner, int64_t start, int64_t length, uint8_t mask);

    bool CanRead() const override { return inner_ && inner_->CanRead(); }
    bool CanSeek() const override { return inner_ && inner_->CanSeek(); }
    bool CanWrite() const override { return false; }
    int64_t Length() const override { return length_; }
    int64_t Position() const override { return position_; }
    int64_t Seek(int64_t offset, OvraEngine::SeekOrigin origin) override;
    int Read(uint8_t* buffer, int offset, int count) override;
    void Close() override;

private:
    std::unique_ptr<OvraEngine::Stream> inner_;
    int64_t start_ = 0;
    int64_t length_ = 0;
    int64_t position_ = 0;
    uint8_t mask_ = 0;
};

}  // namespace ovra::AssetBundles
