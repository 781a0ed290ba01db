// Feeds arbitrary bytes to the readers of skin data: the PNG decoder (colour and mask), the
// BMP reader, the "global.txt" font styles, the image descriptions and the project's skins
// block. The first byte chooses the reader; for images the next bytes also give a block that
// is blended into a canvas, to check that blends stay inside the image and the canvas.
// A crash, an out-of-bounds access, or pixels that do not match the stated size are faults.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "panel/CAnimBitmap.h"
#include "panel/GammaTables.h"
#include "panel/PngDecode.h"
#include "panel/SkinClasses.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/BmpReader.h"
#include "platform/gfx/Canvas.h"

namespace {

void blend_everywhere(CSkinBitmap& image, const std::uint8_t* g) {
    platform::gfx::Canvas canvas(40, 40);
    canvas.SetViewportOrg(static_cast<std::int8_t>(g[0]) / 4, static_cast<std::int8_t>(g[1]) / 4);
    canvas.IntersectClipRect(platform::gfx::RECT{g[2] % 40 - 5, g[3] % 40 - 5, g[4] % 50, g[5] % 50});
    const int x = static_cast<std::int8_t>(g[6]) / 2, y = static_cast<std::int8_t>(g[7]) / 2;
    const int w = g[8] % 64, h = g[9] % 64;
    const int sx = static_cast<std::int8_t>(g[10]) / 2, sy = static_cast<std::int8_t>(g[11]) / 2;
    if (image.Kind() == CSkinBitmap::kMask) {
        image.BlendColourMask(canvas, x, y, w, h, sx, sy, 0x123456);
    } else {
        image.BlendLinear(canvas, x, y, w, h, sx, sy);
        image.BlendGamma(canvas, x, y, w, h, sx, sy);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        BuildGammaTables();
        return true;
    }();
    (void)ready;
    if (size < 13) return 0;
    const std::uint8_t which = data[0] % 6;
    const std::uint8_t* geometry = data + 1;
    const std::uint8_t* body = data + 13;
    const std::size_t n = size - 13;
    switch (which) {
    case 0:
    case 1: {
        const bool mask = which == 1;
        int w = 0, h = 0;
        DecodedPixels px;
        DecodePngMemory(body, n, w, h, px, mask);
        if (!px.empty()) {
            const std::size_t expect = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) + (mask ? 4 : 0);
            if ((mask ? px.mask.size() : px.colour.size()) != expect) std::abort();
            CSkinBitmap image(u"f", mask ? CSkinBitmap::kMask : CSkinBitmap::kColour);
            image.SetPixels(w, h, std::move(px));
            blend_everywhere(image, geometry);
        }
        break;
    }
    case 2: {
        platform::gfx::DibImage dib;
        if (platform::gfx::ReadBmp(std::span(body, n), dib)) {
            if (dib.pixels.size() != static_cast<std::size_t>(dib.width) * static_cast<std::size_t>(dib.height)) std::abort();
            CSkinBitmap image(u"f", CSkinBitmap::kColour);
            DecodedPixels px;
            px.colour = std::move(dib.pixels);
            image.SetPixels(dib.width, dib.height, std::move(px));
            blend_everywhere(image, geometry);
        }
        break;
    }
    case 3: {
        SkinInfo skin;
        skin.ReadFontStyles(std::string_view(reinterpret_cast<const char*>(body), n), {u"DejaVu Sans", u"Arial"});
        break;
    }
    case 4: {
        // A description applied to an image of up to 64 x 256 pixels and fitted to it, as a
        // skin's image is loaded: every number must then be within what the image shows.
        const int w = 1 + geometry[0] % 64, h = 1 + geometry[1];
        CAnimBitmap image(u"f", CSkinBitmap::kColour);
        DecodedPixels px;
        px.colour.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0x00808080u);
        image.SetPixels(w, h, std::move(px));
        std::pair<int, int> transparent;
        image.ApplyDescription(std::string_view(reinterpret_cast<const char*>(body), n), transparent);
        image.FitToImage();
        const int side = std::max(w, h);
        const int frames = image.frame_height > 0 ? h / image.frame_height : 1;
        const platform::gfx::RECT& r = image.handle_rect;
        if (image.segment_count < 0 || image.segment_count > side || std::abs(image.range_start) > side ||
            std::abs(image.range_end) > side || image.last_frame >= frames || r.left < 0 || r.right > w || r.top < 0 ||
            r.bottom > h || image.GetCellSize().first > 3 * w || image.GetCellSize().second > 3 * h)
            std::abort();
        blend_everywhere(image, geometry);
        break;
    }
    case 5: {
        static CClassRegistry* registry = [] {
            auto* r = new CClassRegistry;
            RegisterSkinClasses(*r);
            return r;
        }();
        CArchive ar(body, n, *registry);
        ar.SetFileVersion(80000 + geometry[0] * 150);  // old and new record forms alike
        try {
            SkinList::Instance().LoadFromArchive(ar);
        } catch (const CArchiveException&) {
            ar.ReleaseUnclaimedObjects();
        }
        if (SkinInfo* skin = SkinList::Instance().FindSkin(u"x")) {
            for (CAnimBitmap* image : skin->Images())
                if (image->HasPixels()) blend_everywhere(*image, geometry);
        }
        SkinList::Instance().ClearForTests();
        break;
    }
    }
    return 0;
}
