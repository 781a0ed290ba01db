#pragma once
// A skin image: a pixel buffer that is either a colour image (0xAARRGGBB words, AA the
// transparency: 0 opaque, 255 transparent) or a mask image (one coverage byte per pixel),
// rows from the top, with the routines that blend a block of it into a canvas's pixels
// (normally the shared tile).
//
// Pixels come from projects and files (outside data). Whatever the source, the buffer always
// holds width x height entries (no pixels at all otherwise), accessors answer 0 outside the
// image, and the blends clip their source block to the image as well as to the canvas's clip
// box and surface.
//
// A project's image records keep their PNG bytes and are decoded on first use (the first
// paint that needs them), once for every instance in the process: a project may carry large
// images whose editor never opens. The PNG bytes stay after the decode, so that the image is
// written back as it was read; an image loaded from a file has none, and writing one with
// pixels throws the archive's error. Skin images are shared by the instances, whose editors may
// run on different threads, so that decode and the platform bitmap are made under the
// image's own lock; the pixels are not changed afterwards.

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "panel/PngDecode.h"
#include "platform/archive/CObject.h"
#include "platform/gfx/Canvas.h"

class CSkinBitmap : public CObject {
    TL_DECLARE_SERIAL(CSkinBitmap)
public:
    static constexpr int kColour = 0;
    static constexpr int kMask = 1;

    CSkinBitmap() = default;
    CSkinBitmap(std::u16string name, int kind);
    ~CSkinBitmap() override;

    void Serialize(CArchive& ar) override;

    // The image record in the layout of file version `version` (94961 on: the PNG form),
    // for the storing half and the project tool's skin writer.
    static void WriteRecordFields(CArchive& ar, std::int32_t version, int width, int height,
                                  std::u16string_view name, std::int32_t kind, std::span<const std::uint8_t> png);

    // The size a skin image may have (PngSizeAllowed, for BMP files too): a larger one costs
    // seconds and hundreds of megabytes to decode on the GUI thread and is more than any panel
    // shows. Larger images are refused with a message naming them and keep no pixels.
    static bool SizeAllowed(std::int64_t width, std::int64_t height);

    // Loads pixels from a ".png" file, or a Windows bitmap with an optional "_mask.bmp" beside
    // it (or, without a mask, the colour of pixel (x, y) as the transparent colour when x >= 0).
    // True on failure (the file does not open). A file that opens but does not decode leaves
    // the image without pixels and counts as loaded.
    bool LoadFromFile(const std::string& path, int transparent_x, int transparent_y);

    bool HasPixels() const {
        decode_pending();
        return !colour_.empty() || !mask_.empty();
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Kind() const { return kind_; }
    const std::u16string& Name() const { return name_; }

    // 0 without pixels or outside the image.
    std::uint32_t GetPixel(int column, int row) const;
    std::uint8_t GetMaskValue(int column, int row) const;

    // Takes decoded pixels (the buffer must match width x height and the kind, and the size
    // SizeAllowed, else the image is left without pixels and without size).
    void SetPixels(int width, int height, DecodedPixels pixels);

    // The platform form of a colour image: an opaque memory canvas in which every pixel that is
    // not fully opaque is black. Made once; null without pixels.
    platform::gfx::Canvas* MakeGdiBitmap();

    // Clips the block against the canvas's clip box; true when nothing is left to draw.
    static bool ClipToDC(platform::gfx::Canvas& dc, int& x, int& y, int& width, int& height, int& source_x,
                         int& source_y);

    void BlendLinear(platform::gfx::Canvas& dc, int x, int y, int width, int height, int source_x, int source_y);
    void BlendGamma(platform::gfx::Canvas& dc, int x, int y, int width, int height, int source_x, int source_y);
    // Tints by the mask: `colour` is a COLORREF.
    void BlendColourMask(platform::gfx::Canvas& dc, int x, int y, int width, int height, int source_x, int source_y,
                         platform::gfx::COLORREF colour);

protected:
    void DropPixels();
    // Decodes the PNG bytes kept by Serialize, if any are still waiting.
    void decode_pending() const;
    // Clips to the canvas's clip box, the canvas's surface and the image; false when nothing
    // is left. On success (dx, dy) is the device pixel of the block's top-left.
    bool ClipBlock(platform::gfx::Canvas& dc, int& x, int& y, int& width, int& height, int& source_x, int& source_y,
                   int& dx, int& dy) const;

    std::int32_t height_ = 0;
    std::int32_t width_ = 0;
    std::int32_t kind_ = kColour;
    std::vector<std::uint32_t> colour_;
    std::vector<std::uint8_t> mask_;  // width x height + 4 bytes
    std::u16string name_;
    std::unique_ptr<platform::gfx::Canvas> gdi_bitmap_;

private:
    void decode_now();

    mutable std::mutex lazy_mutex_;  // guards the decode and gdi_bitmap_'s making
    std::atomic<bool> png_pending_{false};
    std::vector<std::uint8_t> png_;  // the record's PNG bytes (kept after the decode)
};
