#pragma once
// PNG decoding of skin images through libpng, into the skin pixel formats: colour images as
// 0xAARRGGBB words with AA the transparency (0 opaque, 255 transparent), mask images as one
// coverage byte per pixel followed by 4 spare bytes; rows from the top.
//
// PNG bytes come from projects and files, so they are outside data: a damaged or truncated
// stream gives 0 and no pixels (the outputs are set only after the whole image was read), and
// images wider or higher than kMaxPngSide, or of more than kMaxPngPixels pixels, are refused
// from their header, before libpng allocates their rows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t kMaxPngSide = 8192;
// 4096 x 4096, or a strip of 8192 x 2048: 64 MB decoded. More than a panel shows on any screen,
// and far more than a skin image needs; the largest legal PNG (8192 x 8192) took seconds and
// half a gigabyte to decode, on the host's GUI thread.
inline constexpr std::uint64_t kMaxPngPixels = std::uint64_t{1} << 24;

// DecodePng*'s answers.
inline constexpr int kPngDecodeDone = 0;   // judge success by whether pixels were produced
inline constexpr int kPngNoMemory = 1;     // the pixel buffer could not be allocated
inline constexpr int kPngTooLarge = 2;     // beyond PngSizeAllowed: nothing decoded, width and height
                                           // hold the header's size

// The decoded pixels: `colour` for a colour image, `mask` for a mask image.
struct DecodedPixels {
    std::vector<std::uint32_t> colour;
    std::vector<std::uint8_t> mask;
    bool empty() const { return colour.empty() && mask.empty(); }
};

// kPngDecodeDone, kPngNoMemory or kPngTooLarge.
int DecodePngMemory(const std::uint8_t* bytes, std::size_t count, int& width, int& height, DecodedPixels& pixels,
                    bool mask);
int DecodePngFile(const std::string& path, int& width, int& height, DecodedPixels& pixels, bool mask);

// Whether an image of this size may be decoded: sides of 1..kMaxPngSide, at most kMaxPngPixels.
bool PngSizeAllowed(std::uint64_t width, std::uint64_t height);

// Reads the width and height from a PNG stream's signature and header chunk alone, without
// decoding; false when they are not there or either side is 0.
bool PngHeaderSides(const std::uint8_t* bytes, std::size_t count, std::uint32_t& width, std::uint32_t& height);
// PngHeaderSides of a size PngSizeAllowed takes; false otherwise.
bool PngHeaderSize(const std::uint8_t* bytes, std::size_t count, int& width, int& height);

// Converts rows as libpng gives them after the decode's transforms (8-bit samples, blue
// first, alpha inverted) into `pixels`, which is sized by the caller. Colour types: 0 grey,
// 2 RGB, 6 RGBA, and 4 grey + alpha (grey for the colour, the inverted alpha as the
// transparency; its mask is the grey byte). Any other type writes nothing.
void ConvertPngRows(const std::uint8_t* const* rows, int width, int height, int colour_type, DecodedPixels& pixels,
                    bool mask);
