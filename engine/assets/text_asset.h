// A text asset: the bytes of a file, readable as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace OvraEngine {

class TextAsset : public Object {
public:
    TextAsset() = default;
    explicit TextAsset(std::string text) : bytes_(std::move(text)) {}
    TextAsset(std::string name, std::string bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}

    // The bytes as they are (UTF-8 for text files).
    const std::string& text() const { return bytes_; }
    std::vector<uint8_t> bytes() const { return {bytes_.begin(), bytes_.end()}; }
    std::string_view view() const { return bytes_; }
    int64_t dataSize() const { return static_cast<int64_t>(bytes_.size()); }
    std::string ToString() const override { return bytes_; }

    std::string& mutableBytes() { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace OvraEngine
