#pragma once
// PNG decoding of skin images through libpng, into the skin pixel formats: colour images as
// 0xAARRGGBB words with AA the transparency (0 opaque, 255 transparent), mask images as one
// coverage byte per pixel followed by 4 spare bytes; rows from the top.
//
// PNG bytes come from projects and files, so they are outside data: a damaged or truncated
// stream gives 0 and no pixels (the outputs are set only after the whole image was read), and
// images wider or higher than kMaxPngSide are refused before libpng allocates their rows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t kMaxPngSide = 8192;

// The decoded pixels: `colour` for a colour image, `mask` for a mask image.
struct DecodedPixels {
    std::vector<std::uint32_t> colour;
    std::vector<std::uint8_t> mask;
    bool empty() const { return colour.empty() && mask.empty(); }
};

// 0 (judge success by whether pixels were produced), or 1 when the pixel buffer could not be
// allocated (width x height of 0x40000000 or more is refused as such).
int DecodePngMemory(const std::uint8_t* bytes, std::size_t count, int& width, int& height, DecodedPixels& pixels,
                    bool mask);
int DecodePngFile(const std::string& path, int& width, int& height, DecodedPixels& pixels, bool mask);

// Reads the width and height from a PNG stream's signature and header chunk alone, without
// decoding; false when they are not there or either side is 0 or above kMaxPngSide.
bool PngHeaderSize(const std::uint8_t* bytes, std::size_t count, int& width, int& height);

// Converts rows as libpng gives them after the decode's transforms (8-bit samples, blue
// first, alpha inverted) into `pixels`, which is sized by the caller. Colour types: 0 grey,
// 2 RGB, 6 RGBA, and 4 grey + alpha (grey for the colour, the inverted alpha as the
// transparency; its mask is the grey byte). Any other type writes nothing.
void ConvertPngRows(const std::uint8_t* const* rows, int width, int height, int colour_type, DecodedPixels& pixels,
                    bool mask);
