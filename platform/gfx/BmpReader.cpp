/*
 * Turns the bytes of a BMP image into 32-bit pixels with the top row first. ReadBmpFile loads a
 * file and passes its bytes to ReadBmp, which works strictly in order: header fields, limits,
 * channel masks, colour table, and then a check that all the rows lie inside the data. Only after
 * that check is the output sized and filled, so a refusal at any step leaves the image empty.
 * Multi-byte fields are assembled low byte first by u16 and u32, which do no bounds check and rely
 * on the size tests made before them.
 */
#include "platform/gfx/BmpReader.h"

#include <bit>
#include <cstring>

#include "platform/File.h"

namespace platform::gfx {
namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A channel picked out by a bit mask, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // For the mask 0x03E0 the shift is 5 and the width 5 bits. A zero mask returns early and keeps
    // bits at 0, which makes get() yield 0 for that channel.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
    }
    std::uint32_t get(std::uint32_t v) const {
        if (bits == 0) return 0;
        std::uint32_t c = (v & mask) >> shift;
        // Wider channels keep their top 8 bits: a 10-bit value loses its lowest two.
        if (bits >= 8) return c >> (bits - 8);
        return c * 255u / ((1u << bits) - 1u);  // spread the few bits over 8: 5-bit 31 gives 255
    }
};

}  // namespace

bool ReadBmp(std::span<const std::uint8_t> b, DibImage& out) {
    out = DibImage{};
    // 26 bytes are the file header and the smallest info header, enough for the size field at 14
    // and for all the fields of the 12-byte layout.
    if (b.size() < 14 + 12 || b[0] != 'B' || b[1] != 'M') return false;
    const std::uint32_t pixel_offset = u32(b, 10);
    const std::uint32_t header_size = u32(b, 14);
    const bool core = header_size == 12;
    if (!core && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 && header_size != 124)
        return false;
    if (b.size() < 14 + static_cast<std::size_t>(header_size)) return false;
    std::int64_t width;
    std::int64_t height;
    std::uint32_t bits;
    std::uint32_t compression = BI_RGB;
    std::uint32_t colours_used = 0;
    if (core) {
        width = u16(b, 18);
        // The 16-bit height is read as signed, so a negative one selects top-down rows here as
        // well.
        height = static_cast<std::int16_t>(u16(b, 20));
        bits = u16(b, 24);
    } else {
        width = static_cast<std::int32_t>(u32(b, 18));
        height = static_cast<std::int32_t>(u32(b, 22));
        bits = u16(b, 28);
        compression = u32(b, 30);
        colours_used = u32(b, 46);
    }
    const bool top_down = height < 0;
    // Negating in 64 bits keeps even the lowest 32-bit height representable, and the product in
    // the next test cannot overflow either.
    if (top_down) height = -height;
    if (width <= 0 || height <= 0 || width * height > kMaxBmpPixels) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bits == 16 || bits == 32))) return false;

    // Colour masks for 16 and 32 bits.
    std::uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    std::size_t table_at = 14 + header_size;
    if (compression == BI_BITFIELDS) {
        // Masks follow a 40-byte header; larger headers carry them inside.
        const std::size_t at = header_size == 40 ? table_at : 14 + 40;
        if (b.size() < at + 12) return false;
        for (int i = 0; i < 3; ++i) masks[i] = u32(b, at + 4 * i);
        if (header_size == 40) table_at += 12;
    }
    const Channel red(masks[0]);
    const Channel green(masks[1]);
    const Channel blue(masks[2]);

    // The colour table.
    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        const std::uint32_t max_entries = 1u << bits;
        std::uint32_t entries = colours_used == 0 || colours_used > max_entries ? max_entries : colours_used;
        const std::size_t entry_size = core ? 3 : 4;
        // Must come before the subtraction below, which would wrap around if the table began past
        // the end.
        if (table_at > b.size()) return false;
        // A table cut short by the pixel offset or the file's end keeps what is there.
        const std::size_t room = std::min<std::size_t>(b.size(), pixel_offset > table_at ? pixel_offset : b.size()) - table_at;
        entries = static_cast<std::uint32_t>(std::min<std::size_t>(entries, room / entry_size));
        palette.reserve(entries);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::size_t at = table_at + i * entry_size;
            palette.push_back((static_cast<std::uint32_t>(b[at + 2]) << 16) | (b[at + 1] << 8) | b[at]);
        }
    }

    // Rows are padded to whole 4-byte words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes.
    const std::uint64_t row_bytes = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
    // The offset is tested first so that the subtraction cannot wrap. The row loop below reads
    // without further bounds checks because of this line.
    if (pixel_offset > b.size() || row_bytes * static_cast<std::uint64_t>(height) > b.size() - pixel_offset) return false;

    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.assign(static_cast<std::size_t>(width * height), 0);
    for (std::int64_t y = 0; y < height; ++y) {
        const std::int64_t stored_row = top_down ? y : height - 1 - y;
        const std::uint8_t* row = b.data() + pixel_offset + stored_row * row_bytes;
        std::uint32_t* dst = &out.pixels[static_cast<std::size_t>(y * width)];
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t p = 0;
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
                // The leftmost pixel sits in the highest bits. With 4 bits, x = 0 shifts by 4 and
                // takes the high half of the byte; x = 1 shifts by 0 and takes the low half.
                const std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                p = index < palette.size() ? palette[index] : 0;  // an index past the table is black
                break;
            }
            case 16: {
                const std::uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
                p = (red.get(v) << 16) | (green.get(v) << 8) | blue.get(v);
                break;
            }
            case 24: p = (static_cast<std::uint32_t>(row[3 * x + 2]) << 16) | (row[3 * x + 1] << 8) | row[3 * x]; break;
            case 32: {
                std::uint32_t v;
                // Copied rather than read through a pointer, since the pixel offset may leave the
                // row unaligned. Under BI_RGB the default masks drop the top byte.
                std::memcpy(&v, row + 4 * x, 4);
                p = (red.get(v) << 16) | (green.get(v) << 8) | blue.get(v);
                break;
            }
            }
            dst[x] = p;
        }
    }
    return true;
}

bool ReadBmpFile(const std::string& path, DibImage& out) {
    out = DibImage{};
    std::vector<std::uint8_t> bytes;
    if (!read_file(path, bytes)) return false;
    return ReadBmp(bytes, out);
}

}  // namespace platform::gfx
