#pragma once
// Our reader of Windows bitmap files (.bmp), for skin images. Reads the info headers of 12,
// 40, 52, 56, 108 and 124 bytes; 1, 4 and 8 bits per pixel with a colour table, 16, 24 and 32
// bits without (BI_RGB, or BI_BITFIELDS masks for 16 and 32 bits); rows bottom-up (positive
// height) or top-down (negative height). Compressed (RLE) bitmaps are refused.
//
// The bytes are outside data: every size, offset and count is checked against the bytes there
// before anything is allocated or read; a damaged or truncated file gives false and no pixels.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::gfx {

struct DibImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows from the top, width words each
};

// Larger bitmaps are refused (a skin image is far smaller).
inline constexpr std::int64_t kMaxBmpPixels = 1 << 26;

bool ReadBmp(std::span<const std::uint8_t> bytes, DibImage& out);
bool ReadBmpFile(const std::string& path, DibImage& out);

}  // namespace platform::gfx
