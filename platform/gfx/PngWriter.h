#pragma once
// Writes 0x00RRGGBB pixels (rows from the top) as an 8-bit RGB PNG, for snapshots of what a
// panel drew and for test fixtures.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::gfx {

// `stride` is the distance between rows in words. False when libpng fails.
bool EncodePng(const std::uint32_t* pixels, int width, int height, int stride, std::vector<std::uint8_t>& out);
bool WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height, int stride);

}  // namespace platform::gfx
