// Skin image pixels: PNG and BMP decoding, the gamma tables and the three blends.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "panel/CSkinBitmap.h"
#include "panel/GammaTables.h"
#include "panel/PngDecode.h"
#include "panel/SkinImageFiles.h"
#include "platform/File.h"
#include "platform/gfx/BmpReader.h"
#include "platform/gfx/PngWriter.h"

using namespace platform::gfx;

namespace {

// Decodes a PNG in colour mode, as the last argument is false. The sizes go to 0 first, so a
// failed decode gives 0 x 0 and an empty vector in place of the caller's old values.
std::vector<std::uint32_t> decode_colour(const std::string& path, int& w, int& h) {
    DecodedPixels px;
    w = h = 0;
    DecodePngFile(path, w, h, px, false);
    return px.colour;
}

// A colour image of the given pixels (0xAARRGGBB, AA the transparency).
std::unique_ptr<CSkinBitmap> colour_image(int w, int h, std::vector<std::uint32_t> pixels) {
    // Fills just the colour plane; the mask plane of `px` stays empty, which suits an image of the
    // colour kind.
    auto image = std::make_unique<CSkinBitmap>(u"test", CSkinBitmap::kColour);
    DecodedPixels px;
    px.colour = std::move(pixels);
    image->SetPixels(w, h, std::move(px));
    return image;
}

}  // namespace

// The table maps 8-bit values to linear light from 0 to 16384, and the pairs fit 16384 * (i /
// 255)^2.2, rounded: 128 gives 0.2195 * 16384 = 3597.
TEST(GammaTables, EntriesAndTheWayBack) {
    BuildGammaTables();
    const std::pair<int, int> entries[] = {{0, 0}, {3, 1}, {16, 37}, {64, 783}, {128, 3597}, {192, 8776}, {254, 16243}, {255, 16384}};
    for (auto [i, v] : entries) EXPECT_EQ(GammaTable[i], v) << i;
    EXPECT_EQ(GammaMidpoints[0], 0);
    // A midpoint is the mean of two neighbouring entries, here (16243 + 16384) / 2 = 16313 in
    // integer division.
    EXPECT_EQ(GammaMidpoints[255], (GammaTable[254] + GammaTable[255]) / 2);
    // Back from linear light to the same 8 bits wherever the table tells values apart.
    for (int k = 1; k < 256; ++k) {
        // Dark entries tie: the table goes from 0 at index 0 to 1 at index 3, so some neighbours
        // there are equal and the way back cannot tell them apart.
        if (GammaTable[k] != GammaTable[k - 1]) {
            EXPECT_EQ(LinearTo8Bit(GammaTable[k]), k) << k;
        }
    }
    // 8160 is half-strength white, 16384 * 127 / 255. It comes back as 186 (0xBA), the value the
    // gamma blend of white at 128 over black must give below.
    EXPECT_EQ(LinearTo8Bit(8160), 186);
    EXPECT_EQ(LinearTo8Bit(-5), 0);
}

// The top byte is transparency, so 0 is opaque and 0xFF paints nothing. For 0x80 the opacity is
// 255 - 128 = 127: over black the linear blend gives 127 (0x7F), while the gamma blend mixes in
// linear light and gives 186 (0xBA).
TEST(SkinBlend, TranslucentOpaqueAndTransparentPixels) {
    BuildGammaTables();
    struct Case {
        const char* name;
        std::uint32_t source;  // 0xAARRGGBB
        std::uint32_t tile;
        std::uint32_t linear;
        std::uint32_t gamma;
    };
    const Case cases[] = {
        {"white at 128 over black", 0x80FFFFFF, 0x000000, 0x7F7F7F, 0xBABABA},
        {"opaque replaces", 0x00123456, 0xABCDEF, 0x123456, 0x123456},
        {"transparent leaves", 0xFF123456, 0xABCDEF, 0xABCDEF, 0xABCDEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = colour_image(1, 1, {c.source});
        Canvas linear(4, 4);
        // FillSolidRect takes a COLORREF, with red in the low byte, while the cases hold pixels
        // with red high. Unconverted, 0xABCDEF would be painted with red and blue swapped.
        linear.FillSolidRect(RECT{0, 0, 4, 4}, colorref_from_pixel(c.tile));
        image->BlendLinear(linear, 1, 1, 1, 1, 0, 0);
        EXPECT_EQ(linear.DevicePixel(1, 1), c.linear);
        // A pixel beside the 1 x 1 target must keep the tile colour, which shows that the blend
        // stays inside its rectangle.
        EXPECT_EQ(linear.DevicePixel(0, 0), c.tile);
        Canvas gamma(4, 4);
        gamma.FillSolidRect(RECT{0, 0, 4, 4}, colorref_from_pixel(c.tile));
        image->BlendGamma(gamma, 1, 1, 1, 1, 0, 0);
        EXPECT_EQ(gamma.DevicePixel(1, 1), c.gamma);
    }
}

TEST(SkinBlend, ColourMaskTints) {
    BuildGammaTables();
    CSkinBitmap mask(u"m", CSkinBitmap::kMask);
    DecodedPixels px;
    // Three mask values for the 3 x 1 image and four extra bytes, the same surplus that the
    // decoder adds to the masks it makes.
    px.mask = {255, 0, 128, 0, 0, 0, 0};
    mask.SetPixels(3, 1, std::move(px));
    Canvas canvas(3, 1);
    canvas.FillSolidRect(RECT{0, 0, 3, 1}, RGB(0, 0, 0));
    mask.BlendColourMask(canvas, 0, 0, 3, 1, 0, 0, RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(canvas.DevicePixel(0, 0), 0x123456u);  // the exact tint
    EXPECT_EQ(canvas.DevicePixel(1, 0), 0u);         // untouched
    // Mask value 128 must give a partial tint. The low byte is blue, so it has to lie strictly
    // between the black background and the tint's 0x56; the exact rounding is left open.
    const std::uint32_t half = canvas.DevicePixel(2, 0);
    EXPECT_GT(half & 0xFF, 0u);
    EXPECT_LT(half & 0xFF, 0x56u);
}

TEST(SkinBlend, ClipCases) {
    // A 4 x 2 image, columns 0..3 with distinct opaque colours.
    const std::vector<std::uint32_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each pixel's value is its index plus 1, so an expected value names its source: 7 is index 6,
    // which is column 2 of row 1. The top byte is 0, so the pixels are opaque and arrive
    // unchanged.
    auto image = colour_image(4, 2, pixels);
    struct Case {
        const char* name;
        RECT clip;
        int x, y, w, h, sx, sy;
        // What ClipToDC returns. It is true for a block wholly outside the clip, but false for one
        // that starts exactly on the clip's bottom edge, although neither paints a pixel.
        bool nothing;
        std::vector<std::pair<POINT, std::uint32_t>> expect;  // device pixel -> value (0: untouched)
    };
    const Case cases[] = {
        {"half left of the clip", {10, 0, 64, 64}, 8, 0, 4, 2, 0, 0, false,
         {{{8, 0}, 0}, {{9, 0}, 0}, {{10, 0}, 3}, {{11, 0}, 4}, {{10, 1}, 7}}},
        {"zero height after the clip", {0, 0, 64, 5}, 0, 5, 4, 2, 0, 0, false, {{{0, 5}, 0}}},
        {"entirely left of the clip", {20, 0, 64, 64}, 0, 0, 4, 2, 0, 0, true, {{{0, 0}, 0}}},
        {"entirely below the clip", {0, 0, 64, 10}, 0, 20, 4, 2, 0, 0, true, {{{0, 20}, 0}}},
        {"source block reaching past the image", {0, 0, 64, 64}, 0, 0, 10, 10, 2, 1, false,
         {{{0, 0}, 7}, {{1, 0}, 8}, {{2, 0}, 0}, {{0, 1}, 0}}},
        {"source block starting before the image", {0, 0, 64, 64}, 4, 4, 4, 2, -2, 0, false,
         {{{4, 4}, 0}, {{6, 4}, 1}, {{7, 4}, 2}}},
        {"target past the canvas", {0, 0, 64, 64}, 62, 63, 4, 2, 0, 0, false, {{{62, 63}, 1}, {{63, 63}, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(64, 64);
        canvas.IntersectClipRect(c.clip);
        // Copies for ClipToDC, so that the blend below starts from the case's own numbers whatever
        // the clipping does to its arguments.
        int x = c.x, y = c.y, w = c.w, h = c.h, sx = c.sx, sy = c.sy;
        // ClipToDC is static and knows no image size, so cases whose source block leaves the 4 x 2
        // image are checked through the blend alone.
        if (c.sx >= 0 && c.sy >= 0 && c.w <= 4) {
            EXPECT_EQ(CSkinBitmap::ClipToDC(canvas, x, y, w, h, sx, sy), c.nothing);
        }
        image->BlendLinear(canvas, c.x, c.y, c.w, c.h, c.sx, c.sy);
        for (const auto& [pt, v] : c.expect) EXPECT_EQ(canvas.DevicePixel(pt.x, pt.y), v) << pt.x << "," << pt.y;
    }
    // The viewport origin moves the target.
    Canvas canvas(64, 64);
    // Target (12, 0) lands on device pixel (12 - 10, 0 + 5) = (2, 5). The source starts at column
    // 1 of row 1, index 5, so the first value is 6.
    canvas.SetViewportOrg(-10, 5);
    image->BlendGamma(canvas, 12, 0, 2, 1, 1, 1);
    EXPECT_EQ(canvas.DevicePixel(2, 5), 6u);
    EXPECT_EQ(canvas.DevicePixel(3, 5), 7u);
}

// The mask byte is the blue channel for files without transparency (0x56 of 0x123456 in rgb.png)
// and the green one for files with it (0x34 of the same colour in rgba.png). File alpha is
// inverted into the top byte, and a fully transparent pixel keeps its colour.
TEST(PngDecode, IndependentlyWrittenPngsGiveTheExpectedWords) {
    const std::string& dir = tl_test::SkinImageDir();
    ASSERT_FALSE(dir.empty()) << "the image writer did not run";
    struct Case {
        const char* file;
        std::vector<std::uint32_t> colour;
        std::vector<std::uint8_t> mask;
    };
    const Case cases[] = {
        {"grey.png", {0x00808080, 0x00000000, 0x00FFFFFF}, {0x80, 0, 255}},
        {"rgb.png", {0x00123456, 0x00FF0000}, {0x56, 0x00}},
        {"rgba.png", {0x00123456, 0xFF010203, 0xBF0A141E}, {0x34, 2, 20}},
        {"palette_trns.png", {0x00FF0000, 0xFF00FF00, 0x7F0000FF}, {0, 255, 0}},
        {"rgb16bit.png", {0x0012569A, 0x00FF0000}, {0x9A, 0x00}},
        {"grey_alpha.png", {0x00808080, 0xFF404040, 0x7FC0C0C0}, {0x80, 0x40, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int w = 0, h = 0;
        DecodedPixels px;
        EXPECT_EQ(DecodePngFile(dir + c.file, w, h, px, false), 0);
        EXPECT_EQ(w, static_cast<int>(c.colour.size()));
        EXPECT_EQ(h, 1);
        EXPECT_EQ(px.colour, c.colour);
        DecodedPixels mask;
        EXPECT_EQ(DecodePngFile(dir + c.file, w, h, mask, true), 0);
        // The mask has four bytes more than there are pixels. This must be an ASSERT, because the
        // next line builds iterators from the expected length.
        ASSERT_EQ(mask.mask.size(), c.mask.size() + 4);
        EXPECT_EQ(std::vector<std::uint8_t>(mask.mask.begin(), mask.mask.begin() + c.mask.size()), c.mask);
    }
    int w = 0, h = 0, rw = 0, rh = 0;
    const auto interlaced = decode_colour(dir + "interlaced.png", w, h);
    const auto reference = decode_colour(dir + "interlaced.ref.png", rw, rh);
    // The fixed size also guards the comparison below: two failed decodes would both be empty and
    // compare equal.
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(interlaced, reference);
}

TEST(PngDecode, DamagedStreamsGiveNoPixels) {
    const std::string& dir = tl_test::SkinImageDir();
    ASSERT_FALSE(dir.empty());
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(platform::read_file(dir + "interlaced.png", bytes));
    // The cuts run from no data, through the bare 8-byte signature and the middle of the header
    // chunk, to 13 bytes short. IEND takes 12 bytes, so the last cut also removes one byte of the
    // chunk before it.
    for (std::size_t cut : {std::size_t{0}, std::size_t{8}, std::size_t{20}, std::size_t{40}, bytes.size() / 2, bytes.size() - 13}) {
        int w = -1, h = -1;
        DecodedPixels px;
        // The result is 0 even for a damaged stream, so callers must look at the pixels to learn
        // whether decoding worked.
        EXPECT_EQ(DecodePngMemory(bytes.data(), cut, w, h, px, false), 0) << cut;
        EXPECT_TRUE(px.empty()) << cut;
        EXPECT_EQ(w, -1) << cut;  // outputs stay unset
    }
    std::vector<std::uint8_t> flipped = bytes;
    flipped[flipped.size() / 2] ^= 0xFF;  // inside the compressed data: the checksum fails
    int w = -1, h = -1;
    DecodedPixels px;
    DecodePngMemory(flipped.data(), flipped.size(), w, h, px, false);
    EXPECT_TRUE(px.empty());
}

TEST(BmpReader, IndependentlyWrittenBitmapsMatchTheirPngs) {
    const std::string& dir = tl_test::SkinImageDir();
    ASSERT_FALSE(dir.empty());
    for (const char* name : {"rgb24", "rgb24_topdown", "pal8", "pal4_topdown", "mono1", "rgb32", "rgb16"}) {
        SCOPED_TRACE(name);
        DibImage bmp;
        ASSERT_TRUE(ReadBmpFile(dir + name + ".bmp", bmp));
        int w = 0, h = 0;
        const auto png = decode_colour(dir + name + ".ref.png", w, h);
        EXPECT_EQ(bmp.width, w);
        EXPECT_EQ(bmp.height, h);
        // Files stored bottom-up and top-down must both give the row order of their PNG, so the
        // reader has to turn the bottom-up ones over.
        EXPECT_EQ(bmp.pixels, png);
    }
}

TEST(BmpReader, DamagedBitmapsGiveNoPixels) {
    const std::string& dir = tl_test::SkinImageDir();
    ASSERT_FALSE(dir.empty());
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(platform::read_file(dir + "pal8.bmp", bytes));
    DibImage image;
    for (std::size_t cut : {std::size_t{0}, std::size_t{2}, std::size_t{20}, std::size_t{60}, bytes.size() - 1}) {
        EXPECT_FALSE(ReadBmp(std::span(bytes.data(), cut), image)) << cut;
        EXPECT_TRUE(image.pixels.empty());
    }
    struct Patch {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    const Patch patches[] = {
        {"huge width", 18, 0x7FFFFFFF}, {"zero height", 22, 0}, {"pixel offset past the end", 10, 0xFFFFFFF0},
        {"RLE compression", 30, 1},     {"odd bit count", 28, 7},
    };
    for (const Patch& p : patches) {
        std::vector<std::uint8_t> damaged = bytes;
        // Fields are little-endian. The bit count at 28 has two bytes and the compression field
        // starts at 30, so four bytes would spill into it.
        for (int i = 0; i < (p.at == 28 ? 2 : 4); ++i) damaged[p.at + i] = static_cast<std::uint8_t>(p.value >> (8 * i));
        EXPECT_FALSE(ReadBmp(damaged, image)) << p.name;
    }
    // A colour table that claims more entries than there are: indices past it read as black.
    std::vector<std::uint8_t> short_table = bytes;
    short_table[46] = 2;  // two colours used
    ASSERT_TRUE(ReadBmp(short_table, image));
    EXPECT_EQ(image.pixels[0], 0u);          // index 0
    EXPECT_EQ(image.pixels[1], 0xFF0000u);   // index 1
    EXPECT_EQ(image.pixels[2], 0u);          // index 2 is past the table
}

TEST(PngWriter, RoundTripsThroughTheDecoder) {
    const std::vector<std::uint32_t> pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xFFFFFF, 0};
    std::vector<std::uint8_t> bytes;
    // The arguments after the pixels are width 3, height 2 and a row stride of 3 pixels. The words
    // have a zero top byte, opaque, and must come back that way.
    ASSERT_TRUE(EncodePng(pixels.data(), 3, 2, 3, bytes));
    int w = 0, h = 0;
    DecodedPixels px;
    DecodePngMemory(bytes.data(), bytes.size(), w, h, px, false);
    EXPECT_EQ(px.colour, pixels);
}
