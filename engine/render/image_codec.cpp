/*
 * Turns PNG and JPEG bytes into RGBA8 pixels and back. Decode picks the codec by signature; PNG
 * goes through libpng's simplified API, while JPEG goes through raw helpers that work in RGB and
 * wrappers that add or strip alpha. libjpeg errors leave the raw helpers by longjmp, so those hold
 * plain C data and the std::string and std::vector work stays in the wrappers. Decoders write
 * `out` after decoding has succeeded, so a failure leaves it as it was; encoders answer an empty
 * vector on failure.
 */
#include "engine/render/image_codec.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

namespace OvraEngine::image {

namespace {
// Images beyond this are refused before any allocation (a corrupt header can claim anything).
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}
}  // namespace

// The length test has to come first, because png_sig_cmp reads eight bytes. It returns 0 on a
// match.
bool IsPng(const uint8_t* data, size_t n) { return n >= 8 && png_sig_cmp(data, 0, 8) == 0; }
bool IsJpeg(const uint8_t* data, size_t n) { return n >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

bool Decode(const uint8_t* data, size_t n, Image& out, std::string* error) {
    if (!data || n == 0) {
        SetError(error, "no image data");
        return false;
    }
    if (IsPng(data, n)) return DecodePng(data, n, out, error);
    if (IsJpeg(data, n)) return DecodeJpeg(data, n, out, error);
    SetError(error, "the data is neither PNG nor JPEG");
    return false;
}

bool DecodePng(const uint8_t* data, size_t n, Image& out, std::string* error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, n)) {
        SetError(error, std::string("PNG: ") + img.message);
        return false;
    }
    // Asks libpng to convert whatever the file holds to 8-bit RGBA. PNG_IMAGE_SIZE below is
    // computed from this field, so it must be set before the buffer is sized.
    img.format = PNG_FORMAT_RGBA;
    // Widened to 64 bits before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    // 16384 x 16384 is exactly 2^28 pixels and is still accepted, which makes a 1 GiB buffer.
    if (img.width == 0 || img.height == 0 || uint64_t(img.width) * img.height > kMaxPixels) {
        png_image_free(&img);
        SetError(error, "PNG: unsupported image size");
        return false;
    }
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
        SetError(error, std::string("PNG: ") + img.message);
        png_image_free(&img);
        return false;
    }
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.rgba = std::move(px);
    return true;
}

namespace {
// `mgr` must stay the first member: libjpeg hands back a pointer to it, and JpegFail casts that
// pointer to the whole struct to reach `jump` and `message`.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};
// libjpeg requires error_exit not to return, and its default ends the process. This one formats
// the text while cinfo is still intact, then jumps to the setjmp of the raw helper that is
// running.
void JpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}
// Drops warnings and trace output, which would otherwise go to stderr. A warning therefore does
// not fail a decode; errors do, through JpegFail.
void JpegQuiet(j_common_ptr, int) {}

// Runs the libjpeg part with only trivially destructible locals, so a longjmp out of it skips
// no destructor.
bool DecodeJpegRaw(const uint8_t* data, size_t n, uint8_t** pixels, int* w, int* h, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    err.message[0] = 0;
    *pixels = nullptr;
    if (setjmp(err.jump)) {
        // `err` dies with this frame, so the text is copied to the caller's buffer of the same
        // size.
        std::strncpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        // `*pixels` was nulled before setjmp, so it is either null or the malloc'd block. It lives
        // in the caller, so its value survives the longjmp, which is not guaranteed for a modified
        // non-volatile local.
        std::free(*pixels);
        *pixels = nullptr;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(n));
    jpeg_read_header(&cinfo, TRUE);
    // Must sit between reading the header and starting. Grayscale files are expanded to three
    // components; a colour space libjpeg cannot convert to RGB, such as CMYK, ends in JpegFail.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width == 0 || cinfo.output_height == 0 ||
        uint64_t(cinfo.output_width) * cinfo.output_height > kMaxPixels || cinfo.output_components != 3) {
        std::strncpy(message, "unsupported image size", JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const size_t stride = size_t(cinfo.output_width) * 3;
    *pixels = static_cast<uint8_t*>(std::malloc(stride * cinfo.output_height));
    if (!*pixels) {
        std::strncpy(message, "out of memory", JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline advances as rows are read, so it serves as both loop counter and row
        // index. At width 100 the stride is 300, and row 2 starts at byte 600.
        JSAMPROW row = *pixels + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    *w = static_cast<int>(cinfo.output_width);
    *h = static_cast<int>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct JpegOut {
    unsigned char* buf = nullptr;
    unsigned long size = 0;
};

// Follows the same setjmp scheme as DecodeJpegRaw, but passes no message on. Expects tightly
// packed RGB rows of w * 3 bytes.
bool EncodeJpegRaw(const uint8_t* rgb, int w, int h, int quality, JpegOut* out) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // With a null `buf`, libjpeg allocates and grows the output itself; the caller then owns it
    // and releases it with free.
    jpeg_mem_dest(&cinfo, &out->buf, &out->size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Derives its settings from in_color_space, so that must be set already. It also resets the
    // quality, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast is there because JSAMPROW is not const; the compressor reads the row without
        // changing it.
        JSAMPROW row = const_cast<uint8_t*>(rgb + size_t(cinfo.next_scanline) * w * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}
}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t n, Image& out, std::string* error) {
    // jpeg_mem_src takes an unsigned long, which is 32 bits on some platforms, so a larger size
    // would be cut short by the cast.
    if (n > std::numeric_limits<unsigned long>::max()) {
        SetError(error, "JPEG: too large");
        return false;
    }
    uint8_t* px = nullptr;
    int w = 0, h = 0;
    char message[JMSG_LENGTH_MAX] = {};
    if (!DecodeJpegRaw(data, n, &px, &w, &h, message)) {
        SetError(error, std::string("JPEG: ") + message);
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.resize(size_t(w) * h * 4);
    // Widens three bytes to four with opaque alpha: pixel 2 is read from bytes 6..8 and lands in
    // bytes 8..11.
    for (size_t i = 0, count = size_t(w) * h; i < count; ++i) {
        out.rgba[i * 4 + 0] = px[i * 3 + 0];
        out.rgba[i * 4 + 1] = px[i * 3 + 1];
        out.rgba[i * 4 + 2] = px[i * 3 + 2];
        out.rgba[i * 4 + 3] = 255;
    }
    std::free(px);
    return true;
}

std::vector<uint8_t> EncodePng(const Image& img) {
    if (img.width <= 0 || img.height <= 0 || img.rgba.size() < size_t(img.width) * img.height * 4) return {};
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    p.width = static_cast<png_uint_32>(img.width);
    p.height = static_cast<png_uint_32>(img.height);
    p.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this pass just reports the size needed; the second call writes the file,
    // and `size` then holds the bytes used.
    if (!png_image_write_to_memory(&p, nullptr, &size, 0, img.rgba.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&p, out.data(), &size, 0, img.rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

std::vector<uint8_t> EncodeJpeg(const Image& img, int quality) {
    // Guards the copy loop against a short buffer: a 2 x 2 image needs at least 16 bytes.
    if (img.width <= 0 || img.height <= 0 || img.rgba.size() < size_t(img.width) * img.height * 4) return {};
    quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
    std::vector<uint8_t> rgb(size_t(img.width) * img.height * 3);
    for (size_t i = 0, n = size_t(img.width) * img.height; i < n; ++i) {
        rgb[i * 3 + 0] = img.rgba[i * 4 + 0];
        rgb[i * 3 + 1] = img.rgba[i * 4 + 1];
        rgb[i * 3 + 2] = img.rgba[i * 4 + 2];
    }
    JpegOut out;
    std::vector<uint8_t> bytes;
    if (EncodeJpegRaw(rgb.data(), img.width, img.height, quality, &out) && out.buf) bytes.assign(out.buf, out.buf + out.size);
    std::free(out.buf);
    return bytes;
}

}  // namespace OvraEngine::image
