// PNG and JPEG in and out of RGBA8 pixel rows (top row first, as the files store them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OvraEngine::image {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, top row first
};

bool IsPng(const uint8_t* data, size_t n);
bool IsJpeg(const uint8_t* data, size_t n);
// Either format, told by its signature. False with `error` set on anything unreadable.
bool Decode(const uint8_t* data, size_t n, Image& out, std::string* error);
bool DecodePng(const uint8_t* data, size_t n, Image& out, std::string* error);
bool DecodeJpeg(const uint8_t* data, size_t n, Image& out, std::string* error);
std::vector<uint8_t> EncodePng(const Image& img);
// quality 1..100 (clamped); alpha is dropped.
std::vector<uint8_t> EncodeJpeg(const Image& img, int quality);

}  // namespace OvraEngine::image
