/*
 * Decodes PNG data from memory or a file into colour words or a one-byte mask. Both entry points
 * first judge the size from the raw header, then let libpng read the image and have its rows
 * converted by ConvertPngRows. libpng errors leave through quiet_error, which jumps back into
 * read_png. kPngDecodeDone is also the answer when reading fails, with width, height and pixels
 * left as they were, so callers have to judge success by those outputs.
 */
#include "panel/PngDecode.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// pos grows only after the length check and so stays within size; that is why size - pos cannot
// wrap.
struct MemoryCursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// libpng's read callback over a memory cursor; a request past the end is a read error.
void PngMemoryRead(png_structp png, png_bytep out, png_size_t length) {
    auto* cursor = static_cast<MemoryCursor*>(png_get_io_ptr(png));
    if (cursor == nullptr || length > cursor->size - cursor->pos) png_error(png, "read past the end of the PNG bytes");
    std::memcpy(out, cursor->data + cursor->pos, length);
    cursor->pos += length;
}

// Damaged skin images are expected; libpng's messages would only clutter standard error.
void quiet_error(png_structp png, png_const_charp) {
    // libpng requires that an error handler does not return; the jump lands at the setjmp in
    // read_png, which answers false.
    png_longjmp(png, 1);
}
void quiet_warning(png_structp, png_const_charp) {}

// Rows reach ConvertPngRows with 8 bits a channel, palettes expanded to RGB or RGBA, blue before
// red, and alpha inverted so that 0 is opaque.
constexpr int kTransforms = PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR |
                            PNG_TRANSFORM_INVERT_ALPHA;  // 1173

// Reads the whole image; answers false on any libpng error. No C++ object with a destructor
// lives between setjmp and the calls that may jump back to it.
bool read_png(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    png_read_png(png, info, kTransforms, nullptr);
    return true;
}

int decode(png_structp png, png_infop info, int& width, int& height, DecodedPixels& pixels, bool mask) {
    if (!read_png(png, info)) return kPngDecodeDone;
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    int bit_depth = 0;
    int colour_type = 0;
    png_get_IHDR(png, info, &w, &h, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    // The rows belong to libpng and live until ReadStructs destroys them, so they are converted
    // before this function returns. colour_type describes them after the transforms, not as stored
    // in the file.
    png_bytepp rows = png_get_rows(png, info);
    if (rows == nullptr || w == 0 || h == 0) return kPngDecodeDone;
    const std::uint64_t count = static_cast<std::uint64_t>(w) * h;
    // Set ahead of the size check, so a kPngTooLarge answer still reports the size.
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    DecodedPixels out;
    if (!PngSizeAllowed(w, h)) {
        pixels = DecodedPixels{};
        return kPngTooLarge;
    }
    try {
        // Just one of the buffers is filled. The mask carries four zero bytes beyond its last
        // pixel: a 2 by 2 image takes 8 bytes.
        if (mask)
            out.mask.assign(count + 4, 0);
        else
            out.colour.assign(count, 0);
    } catch (const std::bad_alloc&) {
        pixels = DecodedPixels{};
        return kPngNoMemory;
    }
    ConvertPngRows(rows, width, height, colour_type, out, mask);
    pixels = std::move(out);
    return kPngDecodeDone;
}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadStructs() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
        if (png != nullptr) info = png_create_info_struct(png);
    }
    // Also covers a failed info allocation, where png alone has to be freed.
    ~ReadStructs() {
        if (png != nullptr) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    bool ok() const { return png != nullptr && info != nullptr; }
};

}  // namespace

bool PngSizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxPngSide && height <= kMaxPngSide && width * height <= kMaxPngPixels;
}

bool PngHeaderSides(const std::uint8_t* bytes, std::size_t count, std::uint32_t& width, std::uint32_t& height) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the first chunk: length 13, "IHDR", width and height (big-endian).
    if (bytes == nullptr || count < 24) return false;
    for (int i = 0; i < 8; ++i)
        if (bytes[i] != kSignature[i]) return false;
    // Widening each byte before the shift keeps the top byte out of a signed int's sign bit. Bytes
    // 00 00 01 00 read as 256. The last call, at 20, ends at byte 23, hence the 24 bytes required.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
               std::uint32_t{bytes[at + 3]};
    };
    if (be32(8) != 13 || bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') return false;
    const std::uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0) return false;
    width = w;
    height = h;
    return true;
}

bool PngHeaderSize(const std::uint8_t* bytes, std::size_t count, int& width, int& height) {
    std::uint32_t w = 0, h = 0;
    if (!PngHeaderSides(bytes, count, w, h) || !PngSizeAllowed(w, h)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

int DecodePngMemory(const std::uint8_t* bytes, std::size_t count, int& width, int& height, DecodedPixels& pixels,
                    bool mask) {
    if (bytes == nullptr) return kPngDecodeDone;
    // libpng reads the header first and refuses any stream whose first chunk is not it, so
    // the size judged here is the size it would decode.
    std::uint32_t w = 0, h = 0;
    if (PngHeaderSides(bytes, count, w, h) && !PngSizeAllowed(w, h)) {
        // A header side can be as large as 4294967295, which int cannot hold; it is then reported
        // as 2147483647.
        width = static_cast<int>(std::min<std::uint32_t>(w, INT32_MAX));
        height = static_cast<int>(std::min<std::uint32_t>(h, INT32_MAX));
        return kPngTooLarge;
    }
    ReadStructs s;
    if (!s.ok()) return kPngDecodeDone;
    // libpng keeps the cursor's address, so the cursor has to outlive the decode call.
    MemoryCursor cursor{bytes, count, 0};
    png_set_read_fn(s.png, &cursor, PngMemoryRead);
    return decode(s.png, s.info, width, height, pixels, mask);
}

int DecodePngFile(const std::string& path, int& width, int& height, DecodedPixels& pixels, bool mask) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return kPngDecodeDone;
    int result = kPngDecodeDone;
    std::uint8_t header[24];
    std::uint32_t w = 0, h = 0;
    // A file shorter than 24 bytes fails PngHeaderSides and is left for libpng to reject. The
    // rewind after this peek is needed because libpng expects the signature at the read position.
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    if (PngHeaderSides(header, got, w, h) && !PngSizeAllowed(w, h)) {
        width = static_cast<int>(std::min<std::uint32_t>(w, INT32_MAX));
        height = static_cast<int>(std::min<std::uint32_t>(h, INT32_MAX));
        result = kPngTooLarge;
    } else if (std::fseek(file, 0, SEEK_SET) == 0) {
        ReadStructs s;
        if (s.ok()) {
            png_init_io(s.png, file);
            result = decode(s.png, s.info, width, height, pixels, mask);
        }
    }
    std::fclose(file);
    return result;
}

// Writes by index without resizing, so the buffer for the chosen mode needs width * height entries
// beforehand.
void ConvertPngRows(const std::uint8_t* const* rows, int width, int height, int colour_type, DecodedPixels& pixels,
                    bool mask) {
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = rows[y];
        const std::size_t at = static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            switch (colour_type) {
            case PNG_COLOR_TYPE_GRAY:
                if (mask)
                    pixels.mask[at + x] = s[x];
                else
                    pixels.colour[at + x] = s[x] * 0x010101u;
                break;
            // Bytes come as blue, green, red: 0x33, 0x22, 0x11 give 0x112233. The mask takes the
            // first byte, blue.
            case PNG_COLOR_TYPE_RGB:
                if (mask)
                    pixels.mask[at + x] = s[3 * x];
                else
                    pixels.colour[at + x] = (static_cast<std::uint32_t>(s[3 * x + 2]) << 16) | (s[3 * x + 1] << 8) | s[3 * x];
                break;
            // The inverted alpha goes into the top byte, so an opaque pixel equals its RGB result.
            // The mask takes the second byte, green.
            case PNG_COLOR_TYPE_RGBA:
                if (mask)
                    pixels.mask[at + x] = s[4 * x + 1];
                else
                    pixels.colour[at + x] = (static_cast<std::uint32_t>(s[4 * x + 3]) << 24) |
                                            (static_cast<std::uint32_t>(s[4 * x + 2]) << 16) | (s[4 * x + 1] << 8) | s[4 * x];
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                if (mask)
                    pixels.mask[at + x] = s[2 * x];
                else
                    pixels.colour[at + x] = (static_cast<std::uint32_t>(s[2 * x + 1]) << 24) | s[2 * x] * 0x010101u;
                break;
            // Other colour types leave the buffer as it was, which is all zeros when called from
            // decode.
            default: return;
            }
        }
    }
}
