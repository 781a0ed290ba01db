/*
 * Turns 32-bit pixels into PNG bytes in memory through libpng, then saves them if asked. EncodePng
 * keeps a single failure path: a libpng error jumps back to its setjmp, which frees the structs
 * and empties the output. WritePngFile encodes first, so a failed encode never reaches the file.
 */
#include "platform/gfx/PngWriter.h"

#include <png.h>

#include "platform/File.h"

namespace platform::gfx {
namespace {

void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

}  // namespace

bool EncodePng(const std::uint32_t* pixels, int width, int height, int stride, std::vector<std::uint8_t>& out) {
    out.clear();
    if (width <= 0 || height <= 0 || pixels == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Constructed before setjmp, because a longjmp back there must not skip the destructor of an
    // object made after it.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        out.clear();
        return false;
    }
    png_set_write_fn(png, &out, write_to_vector, flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Widened before multiplying, so the offset is not limited to int range: row 2 at stride
        // 128 starts at word 256.
        const std::uint32_t* src = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            // 0x00123456 is stored as 0x12, 0x34, 0x56; the top byte is dropped.
            row[3 * x] = static_cast<png_byte>(src[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height, int stride) {
    std::vector<std::uint8_t> bytes;
    return EncodePng(pixels, width, height, stride, bytes) && write_user_file(path, bytes);
}

}  // namespace platform::gfx
