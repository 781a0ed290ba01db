/*
 * Holds skin image pixels and blends them into canvases. Pixels arrive from an archive record, an
 * image file or a direct SetPixels call, and the size limits are checked before a buffer is kept.
 * A PNG record fills in just the size and a pending flag; readers and blends call decode_pending
 * first, which runs the one decode under lazy_mutex_. The blends then share one path: ClipBlock
 * trims target and source together, the rows are mixed in place, and the canvas is marked dirty.
 * Both buffers are indexed as row * width_ + column, so width_ must always describe the buffer
 * that is held.
 */
#include "panel/CSkinBitmap.h"

#include <algorithm>
#include <utility>

#include "panel/GammaTables.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/Path.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/BmpReader.h"

using platform::gfx::Canvas;
using platform::gfx::COLORREF;

TL_IMPLEMENT_SERIAL(CSkinBitmap, CObject, 1, true)

namespace {

// Old records hold their pixels raw; larger counts than this are refused before reading.
constexpr std::int64_t kMaxRecordPixels = 1 << 26;

// Changes just the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Searches the file name alone, so a dot in a folder name is not taken for an extension. "a.b.PNG"
// gives "png"; a name without a dot gives an empty string.
std::string extension_of(const std::string& path) {
    const std::string name = platform::file_name_of(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lower_ascii(name.substr(dot + 1));
}

std::string without_extension(const std::string& path) {
    const std::string name = platform::file_name_of(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return path;
    // Cuts the tail counted from the end of the whole path: for "skins/knob.bmp" the name has 8
    // characters with the dot at 4, so 4 are removed and "skins/knob" is left.
    return path.substr(0, path.size() - (name.size() - dot));
}

// Tells the user that the image `what` (a file or a project's image name) is not shown.
void report_too_large(const std::u16string& what, std::uint64_t width, std::uint64_t height) {
    platform::message_box(
        platform::uformat("Skin image \"%s\" is %llu x %llu pixels, larger than a panel can use (at most %u on a side "
                          "and %llu pixels); it is not shown.",
                          platform::utf16_to_utf8(what).c_str(), static_cast<unsigned long long>(width),
                          static_cast<unsigned long long>(height), kMaxPngSide,
                          static_cast<unsigned long long>(kMaxPngPixels)),
        platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace

bool CSkinBitmap::SizeAllowed(std::int64_t width, std::int64_t height) {
    // The signs are tested before the casts, because a negative side would turn into a huge
    // unsigned number.
    return width > 0 && height > 0 && PngSizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

CSkinBitmap::CSkinBitmap(std::u16string name, int kind) : kind_(kind), name_(std::move(name)) {}

CSkinBitmap::~CSkinBitmap() = default;

// Leaves width_ and height_ alone: Serialize has already read them from the record when it calls
// this. It takes no lock, so it belongs to loading, before other threads use the image. A canvas
// pointer handed out by MakeGdiBitmap dies here.
void CSkinBitmap::DropPixels() {
    png_pending_.store(false);
    png_.clear();
    png_.shrink_to_fit();
    gdi_bitmap_.reset();
    colour_.clear();
    mask_.clear();
}

void CSkinBitmap::SetPixels(int width, int height, DecodedPixels pixels) {
    DropPixels();
    // The size is zeroed before the checks, so each early return leaves an empty image of size 0 x
    // 0 and not the old size beside missing pixels.
    width_ = 0;
    height_ = 0;
    // Widened before multiplying: 70000 x 70000 would overflow a 32-bit int. The buffers below may
    // be longer than this count, but not shorter.
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    if (!SizeAllowed(width, height)) return;
    if (kind_ == kMask) {
        if (static_cast<std::int64_t>(pixels.mask.size()) < count) return;
        mask_ = std::move(pixels.mask);
    } else {
        if (static_cast<std::int64_t>(pixels.colour.size()) < count) return;
        colour_ = std::move(pixels.colour);
    }
    width_ = width;
    height_ = height;
}

void CSkinBitmap::WriteRecordFields(CArchive& ar, std::int32_t v, int width, int height, std::u16string_view name,
                                    std::int32_t kind, std::span<const std::uint8_t> png) {
    // Height goes before width, the reverse of the parameter order; Serialize reads the fields
    // back in this same sequence, so the two must change together.
    ar << static_cast<std::int32_t>(height) << static_cast<std::int32_t>(width);
    ar.WriteString(name);
    // Records of versions 94961 to 95162 have PNG bytes but no kind; on loading one, kind_ keeps
    // the value the object already had.
    if (v >= 95163) ar << kind;
    ar << static_cast<std::int32_t>(png.size());
    ar.Write(png.data(), png.size());
}

void CSkinBitmap::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The PNG bytes a project gave are written back as they were. An image from a file has
        // none and is refused; one without pixels (its bytes were no PNG image the loader could
        // take) is written without bytes, which loads as the same empty image.
        // (The PNG bytes are not changed by a decode on another editor's thread; without them
        // nothing decodes, so the pixels are settled too.)
        if (!png_.empty()) {
            WriteRecordFields(ar, ar.GetFileVersion(), width_, height_, name_, kind_, png_);
            return;
        }
        if (!colour_.empty() || !mask_.empty()) throw CArchiveException(CArchiveException::genericException);
        WriteRecordFields(ar, ar.GetFileVersion(), 0, 0, name_, kind_, {});
        return;
    }
    const std::int32_t v = GetFileVersion();
    ar >> height_ >> width_;
    ar >> name_;
    if (v >= 95163) ar >> kind_;
    DropPixels();
    if (v >= 94961) {
        std::int32_t count = 0;
        ar >> count;
        // The count is compared with the bytes left before the vector is allocated, so a damaged
        // record cannot ask for up to 2 GB of memory.
        if (count < 0 || static_cast<std::size_t>(count) > ar.BytesLeft())
            throw CArchiveException(CArchiveException::endOfFile);
        std::vector<std::uint8_t> png(static_cast<std::size_t>(count));
        ar.ReadExact(png.data(), png.size());
        // The size is taken from the header now; the pixels when first needed. An image
        // without pixels has no size: its description is held to nothing.
        width_ = 0;
        height_ = 0;
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        // The bytes move into png_ only when the header reads and the size is allowed. Otherwise
        // they go away with the local vector, and a later store writes an empty record.
        if (PngHeaderSides(png.data(), png.size(), w, h)) {
            if (PngSizeAllowed(w, h)) {
                width_ = static_cast<std::int32_t>(w);
                height_ = static_cast<std::int32_t>(h);
                png_ = std::move(png);
                // Set last, after the size and the bytes: a thread that sees the flag through the
                // acquire load in decode_pending also sees what the decode needs.
                png_pending_.store(true);
            } else {
                report_too_large(name_, w, h);
            }
        }
    } else {
        std::int32_t n = 0;
        std::int32_t ignored = 0;
        ar >> n >> ignored;
        if (n >= 1) {
            // The pixel limit is tested first and keeps n * 4 at 268,435,456 bytes or less, which
            // fits even a 32-bit size_t.
            if (n > kMaxRecordPixels || static_cast<std::size_t>(n) * 4 > ar.BytesLeft())
                throw CArchiveException(CArchiveException::endOfFile);
            DecodedPixels raw;
            raw.colour.resize(static_cast<std::size_t>(n));
            // The pixels are read even if the test below then drops them, so that the archive
            // stands at the end of the record for whatever follows.
            ar.ReadExact(raw.colour.data(), raw.colour.size() * 4);
            // A count that does not match the stated size would let readers run off the
            // buffer; such an image keeps no pixels.
            if (kind_ == kColour && static_cast<std::int64_t>(width_) * height_ == n) {
                if (!SizeAllowed(width_, height_)) report_too_large(name_, width_, height_);
                SetPixels(width_, height_, std::move(raw));
            }
        }
        // An image of mask kind never takes these raw words, so it ends up here with no pixels and
        // no size.
        if (colour_.empty()) width_ = height_ = 0;
    }
}

void CSkinBitmap::decode_pending() const {
    // The quick way out once nothing is pending. The acquire load pairs with the release store at
    // the end of decode_now, so a thread that reads false also sees the finished buffers without
    // taking the lock.
    if (!png_pending_.load(std::memory_order_acquire)) return;
    // Only the pixel members change, once, under the lock; the object is never a constant.
    const_cast<CSkinBitmap*>(this)->decode_now();
}

void CSkinBitmap::decode_now() {
    std::lock_guard<std::mutex> lock(lazy_mutex_);
    // Two threads may both have seen the flag set; the second waits for the lock, finds the work
    // done here and leaves. A relaxed load is enough because the mutex already orders the two.
    if (!png_pending_.load(std::memory_order_relaxed)) return;
    int w = 0;
    int h = 0;
    DecodedPixels decoded;
    DecodePngMemory(png_.data(), png_.size(), w, h, decoded, kind_ == kMask);
    const std::int64_t count = static_cast<std::int64_t>(w) * h;
    // The header promised this size; pixels of any other size are not taken.
    if (!decoded.empty() && w == width_ && h == height_ && w > 0 && h > 0) {
        if (kind_ == kMask && static_cast<std::int64_t>(decoded.mask.size()) >= count) mask_ = std::move(decoded.mask);
        if (kind_ != kMask && static_cast<std::int64_t>(decoded.colour.size()) >= count) colour_ = std::move(decoded.colour);
    }
    // Cleared last, when the pixels are in place, and also after a failed decode, so that a bad
    // PNG is not tried again on each paint. In that case width_ and height_ keep the header's size
    // while the buffers stay empty, so ask HasPixels and not the size.
    png_pending_.store(false, std::memory_order_release);
}

bool CSkinBitmap::LoadFromFile(const std::string& path, int transparent_x, int transparent_y) {
    DropPixels();
    if (!platform::file_exists(path)) return true;
    if (extension_of(path) == "png") {
        int w = 0;
        int h = 0;
        DecodedPixels decoded;
        // When the image is refused as too large, w and h are used for the message, and the empty
        // result then skips SetPixels.
        if (DecodePngFile(path, w, h, decoded, kind_ == kMask) == kPngTooLarge)
            report_too_large(platform::utf8_to_utf16(path), static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
        if (!decoded.empty()) SetPixels(w, h, std::move(decoded));
        return false;
    }
    platform::gfx::DibImage image;
    if (!platform::gfx::ReadBmpFile(path, image)) return false;  // fails silently: no pixels
    if (!SizeAllowed(image.width, image.height)) {
        report_too_large(platform::utf8_to_utf16(path), static_cast<std::uint64_t>(image.width),
                         static_cast<std::uint64_t>(image.height));
        return false;
    }
    platform::gfx::DibImage mask;
    // "knob.bmp" looks for "knob_mask.bmp" in the same folder. The result matters to colour images
    // only; a mask image is built from the main file below.
    const bool has_mask = platform::gfx::ReadBmpFile(without_extension(path) + "_mask.bmp", mask);
    const std::size_t count = image.pixels.size();
    DecodedPixels out;
    if (kind_ == kMask) {
        out.mask.assign(count + 4, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t p = image.pixels[i];
            // Coverage is the plain average of red, green and blue, rounded down: 0xFF8000 gives
            // (255 + 128 + 0) / 3 = 127.
            out.mask[i] = static_cast<std::uint8_t>((((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
        }
    } else {
        out.colour = image.pixels;
        if (has_mask) {
            // The mask's red byte is the transparency (black opaque, white transparent); a mask
            // smaller than the image leaves the rest opaque.
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    if (x >= mask.width || y >= mask.height) continue;
                    const std::uint32_t m = mask.pixels[static_cast<std::size_t>(y) * mask.width + x];
                    // A mask pixel with red 0x40 turns 0x00112233 into 0x40112233. Being an OR, it
                    // leaves bits already set in the top byte as they are.
                    out.colour[static_cast<std::size_t>(y) * image.width + x] |= ((m >> 16) & 0xFF) << 24;
                }
        } else if (transparent_x >= 0 && transparent_x < image.width && transparent_y >= 0 && transparent_y < image.height) {
            // Used only without a mask file and with the point inside the image. The whole 32-bit
            // word is compared, and matches become fully transparent black, which the blends skip.
            const std::uint32_t key = image.pixels[static_cast<std::size_t>(transparent_y) * image.width + transparent_x];
            for (std::uint32_t& p : out.colour)
                if (p == key) p = 0xFF000000u;
        }
    }
    SetPixels(image.width, image.height, std::move(out));
    return false;
}

std::uint32_t CSkinBitmap::GetPixel(int column, int row) const {
    // Must come before the empty test: an image still waiting for its decode has no colours yet
    // and would answer 0 everywhere.
    decode_pending();
    if (colour_.empty() || column < 0 || row < 0 || column >= width_ || row >= height_) return 0;
    return colour_[static_cast<std::size_t>(row) * width_ + column];
}

std::uint8_t CSkinBitmap::GetMaskValue(int column, int row) const {
    decode_pending();
    if (mask_.empty() || column < 0 || row < 0 || column >= width_ || row >= height_) return 0;
    return mask_[static_cast<std::size_t>(row) * width_ + column];
}

Canvas* CSkinBitmap::MakeGdiBitmap() {
    // Done before the lock is taken, because decode_now locks the same mutex, which is not
    // recursive, and would hang.
    decode_pending();
    std::lock_guard<std::mutex> lock(lazy_mutex_);
    if (gdi_bitmap_) return gdi_bitmap_.get();
    if (colour_.empty()) return nullptr;
    auto canvas = std::make_unique<Canvas>(width_, height_);
    for (int y = 0; y < height_; ++y) {
        std::uint32_t* row = canvas->DeviceRow(y);
        // Giving up here leaves gdi_bitmap_ unset, so the next call tries again. The canvas is
        // stored only once it is completely filled.
        if (row == nullptr) return nullptr;
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t p = colour_[static_cast<std::size_t>(y) * width_ + x];
            // Even the slightest transparency gives black: 0x01FFFFFF becomes 0, while 0x00FFFFFF
            // stays white.
            row[x] = (p >> 24) != 0 ? 0u : (p & 0x00FFFFFFu);
        }
    }
    canvas->MarkDirty();
    gdi_bitmap_ = std::move(canvas);
    return gdi_bitmap_.get();
}

// Cuts at the right and bottom only shrink the block; cuts at the left and top also move the
// source, so the remaining pixels keep their places. With the clip's left at 10, x = 4 and width =
// 20, d is 6, giving x = 10, width = 14 and source_x 6 further on. The arguments may already be
// changed when it returns true.
bool CSkinBitmap::ClipToDC(Canvas& dc, int& x, int& y, int& width, int& height, int& source_x, int& source_y) {
    const platform::gfx::RECT clip = dc.GetClipBox();
    height = std::min(height, clip.bottom - y);
    if (height < 0) return true;
    width = std::min(width, clip.right - x);
    if (width < 0) return true;
    if (x < clip.left) {
        const int d = std::min(clip.left, x + width) - x;
        width -= d;
        // Nothing is left when every column was cut (comparing the moved edge, x + width,
        // with the clip's left would also drop a block that was only partly outside).
        if (width <= 0) return true;
        x = clip.left;
        source_x += d;
    }
    if (y < clip.top) {
        const int d = std::min(clip.top, y + height) - y;
        height -= d;
        if (height <= 0) return true;
        y = clip.top;
        source_y += d;
    }
    return false;
}

bool CSkinBitmap::ClipBlock(Canvas& dc, int& x, int& y, int& width, int& height, int& source_x, int& source_y, int& dx,
                            int& dy) const {
    if (!HasPixels()) return false;  // decodes pending pixels
    if (ClipToDC(dc, x, y, width, height, source_x, source_y)) return false;
    // The source block stays inside the image (the callers' frame geometry comes from
    // project data).
    if (source_x < 0) {
        // With source_x = -3, x = 50 and width = 10, the three missing columns are skipped: width
        // 7, x 53, source_x 0.
        width += source_x;
        x -= source_x;
        source_x = 0;
    }
    if (source_y < 0) {
        height += source_y;
        y -= source_y;
        source_y = 0;
    }
    // From here on source_x + width stays within the image, as the later steps either shrink the
    // width or move both by the same amount. A source starting past the image's edge gives a
    // negative width, which the final test rejects.
    width = std::min(width, width_ - source_x);
    height = std::min(height, height_ - source_y);
    // And the target inside the canvas's surface.
    const platform::gfx::POINT origin = dc.GetViewportOrg();
    // The clip box was compared in the caller's coordinates; the viewport origin turns them into
    // surface pixels, which DeviceRow needs.
    dx = x + origin.x;
    dy = y + origin.y;
    if (dx < 0) {
        width += dx;
        source_x -= dx;
        x -= dx;
        dx = 0;
    }
    if (dy < 0) {
        height += dy;
        source_y -= dy;
        y -= dy;
        dy = 0;
    }
    width = std::min(width, dc.width() - dx);
    height = std::min(height, dc.height() - dy);
    return width > 0 && height > 0;
}

namespace {

// Moves s towards d by aa / 256: s = 200, d = 100, aa = 128 gives 200 + (-12800 >> 8) = 150. Since
// the divisor is 256, even aa = 255 would not quite reach d, so the caller handles full
// transparency itself.
inline std::uint32_t linear_channel(std::uint32_t s, std::uint32_t d, std::int32_t aa) {
    const std::int32_t sv = static_cast<std::int32_t>(s);
    const std::int32_t dv = static_cast<std::int32_t>(d);
    return static_cast<std::uint32_t>(sv + ((aa * (dv - sv)) >> 8)) & 0xFFu;
}

// Mixes in the table's linear values, with t from 0 (all s) to 16384 (all d). Both s and d index
// the table and must be single bytes. The product fits 32 bits only while the two table values
// differ by less than 131072.
inline std::uint32_t gamma_channel(std::uint32_t s, std::uint32_t d, std::int32_t t) {
    const std::int32_t ls = GammaTable[s];
    const std::int32_t ld = GammaTable[d];
    const std::int32_t l = ls + (ld - ls) * t / 16384;
    return static_cast<std::uint32_t>(LinearTo8Bit(l));
}

// The top byte of s is not looked at, so the caller must already have turned transparency or
// coverage into t.
inline std::uint32_t gamma_pixel(std::uint32_t s, std::uint32_t d, std::int32_t t) {
    return (gamma_channel((s >> 16) & 0xFF, (d >> 16) & 0xFF, t) << 16) |
           (gamma_channel((s >> 8) & 0xFF, (d >> 8) & 0xFF, t) << 8) | gamma_channel(s & 0xFF, d & 0xFF, t);
}

}  // namespace

void CSkinBitmap::BlendLinear(Canvas& dc, int x, int y, int width, int height, int source_x, int source_y) {
    int dx = 0;
    int dy = 0;
    // The colour_ test on the next line comes before ClipBlock's own decode, so without this call
    // a pending image would not be drawn.
    decode_pending();
    if (colour_.empty() || !ClipBlock(dc, x, y, width, height, source_x, source_y, dx, dy)) return;
    for (int i = 0; i < height; ++i) {
        std::uint32_t* row = dc.DeviceRow(dy + i) + dx;
        const std::uint32_t* src = &colour_[static_cast<std::size_t>(source_y + i) * width_ + source_x];
        for (int j = 0; j < width; ++j) {
            const std::uint32_t s = src[j];
            const std::int32_t aa = static_cast<std::int32_t>(s >> 24);
            // Opaque pixels are copied with the top byte cleared, partly transparent ones are
            // mixed, and at 255 the canvas pixel is left as it was.
            if (aa == 0) {
                row[j] = s & 0x00FFFFFFu;
            } else if (aa != 255) {
                const std::uint32_t d = row[j];
                row[j] = (linear_channel((s >> 16) & 0xFF, (d >> 16) & 0xFF, aa) << 16) |
                         (linear_channel((s >> 8) & 0xFF, (d >> 8) & 0xFF, aa) << 8) | linear_channel(s & 0xFF, d & 0xFF, aa);
            }
        }
    }
    dc.MarkDirty();
}

void CSkinBitmap::BlendGamma(Canvas& dc, int x, int y, int width, int height, int source_x, int source_y) {
    int dx = 0;
    int dy = 0;
    decode_pending();
    if (colour_.empty() || !ClipBlock(dc, x, y, width, height, source_x, source_y, dx, dy)) return;
    for (int i = 0; i < height; ++i) {
        std::uint32_t* row = dc.DeviceRow(dy + i) + dx;
        const std::uint32_t* src = &colour_[static_cast<std::size_t>(source_y + i) * width_ + source_x];
        for (int j = 0; j < width; ++j) {
            const std::uint32_t s = src[j];
            const std::int32_t aa = static_cast<std::int32_t>(s >> 24);
            if (aa == 0) {
                row[j] = s & 0x00FFFFFFu;
            } else if (aa != 255) {
                // Scales 0..255 to 0..16384, the canvas's share in the mix: 128 gives 2097279 /
                // 255 = 8224, about half, and 255 would give exactly 16384.
                const std::int32_t t = (aa * 16384 + 127) / 255;
                row[j] = gamma_pixel(s, row[j], t);
            }
        }
    }
    dc.MarkDirty();
}

void CSkinBitmap::BlendColourMask(Canvas& dc, int x, int y, int width, int height, int source_x, int source_y,
                                  COLORREF colour) {
    int dx = 0;
    int dy = 0;
    decode_pending();
    if (mask_.empty() || !ClipBlock(dc, x, y, width, height, source_x, source_y, dx, dy)) return;
    // A COLORREF has red in its low byte, while the pixel words here have it in bits 16 to 23, so
    // the colour is converted before its channels are mixed.
    const std::uint32_t tint = platform::gfx::pixel_from_colorref(colour);
    for (int i = 0; i < height; ++i) {
        std::uint32_t* row = dc.DeviceRow(dy + i) + dx;
        const std::uint8_t* src = &mask_[static_cast<std::size_t>(source_y + i) * width_ + source_x];
        for (int j = 0; j < width; ++j) {
            const std::int32_t u = src[j];
            if (u == 255) {
                row[j] = tint;
            } else if (u != 0) {
                // Coverage runs opposite to transparency, hence 255 - u: a coverage of 64 gives t
                // = 12272, so about three quarters of the canvas pixel remains.
                const std::int32_t t = ((255 - u) * 16384 + 127) / 255;
                row[j] = gamma_pixel(tint, row[j], t);
            }
        }
    }
    dc.MarkDirty();
}
