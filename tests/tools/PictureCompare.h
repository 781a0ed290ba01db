// Compares the pictures the panel tests take (headless snapshots, or the PNG files that
// `tessaloom-host editor --png` writes) with each other and with the reference pictures in
// tests/data/images. Header only, beside the tools tests: it uses the panel's PNG decoder, which
// the engine-only support library may not include.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "panel/PngDecode.h"
#include "platform/gfx/PngWriter.h"

namespace tl_test {

// A PNG file's pixels as 0xRRGGBB (alpha dropped); w and h are 0 when it cannot be read.
inline std::vector<std::uint32_t> ReadPngRgb(const std::string& path, int& w, int& h) {
    DecodedPixels pixels;
    w = h = 0;
    DecodePngFile(path, w, h, pixels, false);
    for (std::uint32_t& p : pixels.colour) p &= 0xFFFFFFu;
    return pixels.colour;
}

// A rectangle of pixels left out of a comparison: [left, right) x [top, bottom).
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The pixels of `a` that differ from `b` by more than `tolerance` in a colour channel (alpha
// is not looked at); every pixel of `a` when the two differ in size. Pixels inside `skip` (a
// box on a picture `width` pixels wide) are left out.
inline int PixelsDiffering(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                           int tolerance = 2, int width = 0, PixelBox skip = {}) {
    if (a.size() != b.size()) return static_cast<int>(a.size());
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (width > 0) {
            const int x = static_cast<int>(i % static_cast<std::size_t>(width)),
                      y = static_cast<int>(i / static_cast<std::size_t>(width));
            if (x >= skip.left && x < skip.right && y >= skip.top && y < skip.bottom) continue;
        }
        for (int shift : {0, 8, 16}) {
            const int pa = static_cast<int>((a[i] >> shift) & 0xFF), pb = static_cast<int>((b[i] >> shift) & 0xFF);
            if (pa - pb > tolerance || pb - pa > tolerance) {
                ++differing;
                break;
            }
        }
    }
    return differing;
}

// Expects a snapshot `w` x `h` to match the reference picture at `path`, each channel within 2.
// With the environment variable TL_UPDATE_REFERENCES set, the snapshot is written there first.
inline void ExpectMatchesReferencePicture(const std::vector<std::uint32_t>& pixels, int w, int h,
                                          const std::string& path) {
    if (std::getenv("TL_UPDATE_REFERENCES") != nullptr) {
        ASSERT_TRUE(platform::gfx::WritePngFile(path, pixels.data(), w, h, w));
    }
    int rw = 0, rh = 0;
    const std::vector<std::uint32_t> stored = ReadPngRgb(path, rw, rh);
    ASSERT_EQ(rw, w) << path;
    ASSERT_EQ(rh, h) << path;
    EXPECT_EQ(PixelsDiffering(pixels, stored), 0) << "the panel differs from " << path;
}

}  // namespace tl_test
