/*
 * Lends a plug-in the canvas's raw pixels for one paint call and answers its font queries from the
 * skin. Painting narrows the clip, describes the visible box in a tl_gui_surface, saves the pixels
 * of the box that the clip region excludes, calls the plug-in, writes those pixels back and
 * restores the clip. Font queries go through FindFont, with colours reordered for the surface.
 */
#include "panel/PluginSurface.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "panel/SkinInfo.h"
#include "platform/gfx/Region.h"

using platform::gfx::POINT;
using platform::gfx::RECT;

void PaintThroughPluginSurface(platform::gfx::Canvas& dc, int width, int height,
                               const std::function<void(tl_gui_surface&)>& draw) {
    if (width <= 0 || height <= 0) return;
    // Noted before the clip is narrowed, so the last step can restore it even when nothing is
    // visible and draw is skipped.
    const platform::gfx::Region noted = dc.ClipRegion();
    const POINT origin = dc.GetViewportOrg();
    dc.IntersectClipRect(RECT{0, 0, width, height});
    // The clip box in device pixels, also cut to the surface.
    RECT box = dc.ClipRegion().Extents();
    // The save and restore loops index pixels directly, so the box must not reach past the
    // surface's rows and columns.
    box.left = std::max(box.left, 0);
    box.top = std::max(box.top, 0);
    box.right = std::min(box.right, dc.width());
    box.bottom = std::min(box.bottom, dc.height());
    std::uint32_t* pixels = dc.DeviceRow(0);
    if (pixels != nullptr && box.right > box.left && box.bottom > box.top) {
        tl_gui_surface surface{};
        surface.pixels = pixels;
        // cairo gives the stride in bytes, while pixels points to 32-bit words: a row of 400 bytes
        // is 100 entries.
        surface.stride = cairo_image_surface_get_stride(dc.surface()) / 4;
        surface.width = dc.width();
        surface.height = dc.height();
        surface.origin_x = origin.x;
        surface.origin_y = origin.y;
        surface.clip_left = box.left;
        surface.clip_top = box.top;
        surface.clip_right = box.right;
        surface.clip_bottom = box.bottom;
        // The plug-in clips to the box; what the clip region leaves out of the box (a region
        // of several rectangles) is put back afterwards.
        platform::gfx::Region outside(box);
        {
            platform::gfx::Region inside = dc.ClipRegion();
            for (const RECT& r : inside.Rects()) outside.Subtract(r);
        }
        // With the box (0, 0, 10, 10) and a clip of (0, 0, 10, 5) plus (0, 5, 5, 10), what remains
        // is (5, 5, 10, 10), and 25 pixels are saved.
        const std::vector<RECT> kept = outside.Rects();
        std::vector<std::uint32_t> saved;
        for (const RECT& r : kept)
            for (int y = r.top; y < r.bottom; ++y)
                saved.insert(saved.end(), pixels + static_cast<std::ptrdiff_t>(y) * surface.stride + r.left,
                             pixels + static_cast<std::ptrdiff_t>(y) * surface.stride + r.right);
        draw(surface);
        // The restore visits rectangles and rows in the order they were saved, so one running
        // index is enough.
        std::size_t at = 0;
        for (const RECT& r : kept)
            for (int y = r.top; y < r.bottom; ++y) {
                std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>(at), r.Width(),
                            pixels + static_cast<std::ptrdiff_t>(y) * surface.stride + r.left);
                at += static_cast<std::size_t>(r.Width());
            }
        dc.MarkDirty();
    }
    dc.SelectClipRgn(&noted);
}

namespace {

// COLORREF (0x00BBGGRR) as the 0x00RRGGBB of a plug-in surface; -1 (none) stays.
int32_t surface_colour(int32_t colorref) {
    if (colorref < 0) return colorref;
    const uint32_t c = static_cast<uint32_t>(colorref);
    // Swaps red and blue and keeps green: 0x00112233 becomes 0x00332211.
    return static_cast<int32_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

}  // namespace

void FillPluginFontInfo(SkinInfo* skin, const char16_t* category, tl_gui_font_info* out) {
    if (out == nullptr) return;
    std::u16string name;
    // A null category gives an empty name, and at most 256 characters are read even when no
    // terminator comes earlier.
    for (std::size_t n = 0; category != nullptr && n < 256 && category[n] != 0; ++n) {
        const char16_t c = category[n];
        name.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
    }
    tl_gui_font_info info{};
    if (skin != nullptr) {
        const SkinFontInfo& font = skin->FindFont(name);
        info.size = font.size;
        info.colour = surface_colour(font.colour);
        info.background = surface_colour(font.background);
        info.style = static_cast<int32_t>(font.flags);
        info.average_height = font.GetCharSize().second;
    }
    std::memcpy(out, &info, sizeof info);
}
