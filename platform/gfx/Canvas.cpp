/*
 * Draws GDI-style shapes, blocks and text on a cairo image surface. Logical coordinates get the
 * viewport origin added to become device coordinates, and the clip region is held in device
 * coordinates. Plain fills, thin lines and block copies write pixels directly, between a flush and
 * a mark-dirty so that cairo sees them; wide strokes, polygon interiors, ellipses and text go
 * through cairo, with the clip rebuilt for each drawing inside a save and restore. Pen, brush,
 * font, colours, origin, clip and position form one state, which SaveDC and RestoreDC push and pop
 * whole.
 */
#include "platform/gfx/Canvas.h"

#include <cairo.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Text.h"
#include "platform/gfx/TextLayout.h"

namespace platform::gfx {
namespace {

// The drawing libraries keep process-wide state that they never free: pixman builds its table of
// implementations when it loads, cairo and fontconfig keep their font caches and configuration.
// When a host unloads the plug-in and the libraries go with it, that memory is lost on every
// unload (and built anew on the next load). The plug-in keeps them loaded for the rest of the
// process instead; a library the host has loaded itself is not changed by this.
// Only the libraries already in the process are pinned here, found in the loader's list
// without a system call: a plug-in that loads them lazily (shell/entry/LazyImports.cc) pins
// them as it loads them, and asking the loader by name for one that is not loaded costs a
// search of its cache and an open of the file, for each library at every start.
constexpr const char* kDrawingLibraries[] = {"libpixman-1.so.0", "libcairo.so.2", "libfontconfig.so.1",
                                             "libfreetype.so.6"};
constexpr std::size_t kDrawingLibraryCount = std::size(kDrawingLibraries);

// Called by dl_iterate_phdr for each loaded object. It only sets flags in the caller's array; the
// libraries are opened after the walk has ended.
int NoteLoadedDrawingLibrary(dl_phdr_info* info, std::size_t, void* data) {
    auto* loaded = static_cast<bool*>(data);
    const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // compared.
    const std::string_view file = path.substr(path.find_last_of('/') + 1);
    for (std::size_t i = 0; i < kDrawingLibraryCount; ++i)
        if (file == kDrawingLibraries[i]) loaded[i] = true;
    // Any other value would end the walk early.
    return 0;
}

bool PinDrawingLibraries() {
    bool loaded[kDrawingLibraryCount] = {};
    dl_iterate_phdr(&NoteLoadedDrawingLibrary, loaded);
    bool all = true;
    // The running result stands last in the condition, so one library that is missing or fails
    // does not keep the later ones from being pinned. The handles are not closed: RTLD_NOLOAD only
    // finds what is present, and RTLD_NODELETE is what makes it stay.
    for (std::size_t i = 0; i < kDrawingLibraryCount; ++i)
        all = loaded[i] && dlopen(kDrawingLibraries[i], RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr && all;
    return all;
}
// Initialised at namespace scope so that the pinning runs as this module is loaded, before any
// canvas exists; the value itself is not needed.
[[maybe_unused]] const bool kDrawingLibrariesPinned = PinDrawingLibraries();

// The surface's pixels are 0x00RRGGBB and the top byte carries no colour. It is masked off so that
// pixel values can be compared and combined.
constexpr std::uint32_t kColourMask = 0x00FFFFFFu;

// Combines a source and a target pixel bit by bit. The inverting operations also set the top byte,
// so the caller has to mask the result.
std::uint32_t apply_rop(std::uint32_t rop, std::uint32_t s, std::uint32_t d) {
    switch (rop) {
    case SRCCOPY: return s;
    case SRCPAINT: return s | d;
    case SRCAND: return s & d;
    case SRCINVERT: return s ^ d;
    case NOTSRCCOPY: return ~s;
    case DSTINVERT: return ~d;
    case BLACKNESS: return 0;
    case WHITENESS: return kColourMask;
    default: return d;  // a raster operation this layer does not draw leaves the target alone
    }
}

// Created on first use and then shared by every canvas that has no font selected.
const std::shared_ptr<const Font>& default_font() {
    static const std::shared_ptr<const Font> font = Font::Create(FontRequest{u"sans-serif", 12});
    return font;
}

}  // namespace

// A negative size becomes 0. The new surface's single reference belongs to the canvas and is
// dropped in the destructor.
Canvas::Canvas(int width, int height) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(0, width), std::max(0, height));
    init();
}

// Draws on a surface owned elsewhere: taking a reference of its own lets the destructor release it
// the same way as a created one.
Canvas::Canvas(cairo_surface_t* surface) {
    surface_ = cairo_surface_reference(surface);
    init();
}

void Canvas::init() {
    width_ = cairo_image_surface_get_width(surface_);
    height_ = cairo_image_surface_get_height(surface_);
    cr_ = cairo_create(surface_);
    // Hard edges by default, to match the shapes written pixel by pixel. DrawAntialiasedPolyline
    // turns smoothing on for its own stroke only.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    state_.clip = Region(RECT{0, 0, width_, height_});
}

Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// Takes a device row and ignores origin and clip. The flush completes pending cairo drawing before
// the memory is touched; whoever writes through the pointer must call MarkDirty afterwards. The
// stride is in bytes, so the offset is applied before the cast to pixels.
std::uint32_t* Canvas::DeviceRow(int y) {
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    if (data == nullptr || y < 0 || y >= height_) return nullptr;
    return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_));
}

void Canvas::MarkDirty() {
    cairo_surface_mark_dirty(surface_);
}

// Outside the surface the answer is 0, the same as a black pixel; the row is checked by DeviceRow.
std::uint32_t Canvas::DevicePixel(int x, int y) {
    if (x < 0 || x >= width_) return 0;
    const std::uint32_t* row = DeviceRow(y);
    return row ? row[x] & kColourMask : 0;
}

// Moves later drawing only: the clip region stays where it is on the surface. The old origin is
// returned for the caller to put back.
POINT Canvas::SetViewportOrg(int x, int y) {
    const POINT old = state_.origin;
    state_.origin = POINT{x, y};
    return old;
}

POINT Canvas::OffsetViewportOrg(int dx, int dy) {
    const POINT old = state_.origin;
    state_.origin.x += dx;
    state_.origin.y += dy;
    return old;
}

// The returned level counts from 1 and can be handed to RestoreDC.
int Canvas::SaveDC() {
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

bool Canvas::RestoreDC(int level) {
    if (saved_.empty()) return false;
    // A negative level counts back from the newest: with three saved states, -1 becomes 3 and -3
    // becomes 1. Zero stays 0 and is refused below.
    if (level < 0) level = static_cast<int>(saved_.size()) + 1 + level;
    if (level < 1 || level > static_cast<int>(saved_.size())) return false;
    // The state has to be moved out before the resize destroys it. Restoring level 1 of 3 also
    // discards levels 2 and 3.
    state_ = std::move(saved_[static_cast<std::size_t>(level - 1)]);
    saved_.resize(static_cast<std::size_t>(level - 1));
    return true;
}

RECT Canvas::GetClipBox() const {
    RECT box = state_.clip.Extents();
    // An empty clip gives an all-zero rectangle, not one shifted by the origin.
    if (box.IsEmpty()) return RECT{};
    // Back to logical coordinates: with the origin at (10, 20), a clip starting at device (0, 0)
    // is reported as starting at (-10, -20).
    box.Offset(-state_.origin.x, -state_.origin.y);
    return box;
}

// Can only narrow the clip. The rectangle is logical and is moved to device coordinates first, as
// in ExcludeClipRect.
int Canvas::IntersectClipRect(const RECT& r) {
    RECT d = r;
    d.Offset(state_.origin.x, state_.origin.y);
    state_.clip.Intersect(d);
    return state_.clip.Kind();
}

int Canvas::ExcludeClipRect(const RECT& r) {
    RECT d = r;
    d.Offset(state_.origin.x, state_.origin.y);
    state_.clip.Subtract(d);
    return state_.clip.Kind();
}

// The region is taken in device coordinates, so the origin is not added. Starting from the full
// surface and intersecting keeps the clip inside the surface, which the direct pixel loops rely
// on; null simply removes the clipping.
int Canvas::SelectClipRgn(const Region* region) {
    state_.clip = Region(RECT{0, 0, width_, height_});
    if (region != nullptr) state_.clip.Intersect(*region);
    return state_.clip.Kind();
}

bool Canvas::RectVisible(const RECT& r) const {
    RECT d = r;
    d.Offset(state_.origin.x, state_.origin.y);
    return state_.clip.Overlaps(d);
}

bool Canvas::PtVisible(int x, int y) const {
    return state_.clip.Contains(x + state_.origin.x, y + state_.origin.y);
}

// Like the other Select and Set calls, it returns the previous value so that the caller can
// restore it.
Pen Canvas::SelectPen(const Pen& pen) {
    return std::exchange(state_.pen, pen);
}

Brush Canvas::SelectBrush(const Brush& brush) {
    return std::exchange(state_.brush, brush);
}

std::shared_ptr<const Font> Canvas::SelectFont(std::shared_ptr<const Font> font) {
    return std::exchange(state_.font, std::move(font));
}

COLORREF Canvas::SetTextColor(COLORREF c) {
    return std::exchange(state_.text_colour, c & kColourMask);
}

COLORREF Canvas::SetBkColor(COLORREF c) {
    return std::exchange(state_.bk_colour, c & kColourMask);
}

// Any mode other than OPAQUE is stored as TRANSPARENT.
int Canvas::SetBkMode(int mode) {
    return std::exchange(state_.bk_mode, mode == OPAQUE ? OPAQUE : TRANSPARENT);
}

unsigned Canvas::SetTextAlign(unsigned align) {
    return std::exchange(state_.text_align, align);
}

// With no font selected this falls back to the shared default. The reference depends on the
// current selection, so it must not be kept across a call to SelectFont or RestoreDC.
const Font& Canvas::font() {
    return state_.font ? *state_.font : *default_font();
}

// Replaces cairo's clip with the state's region, optionally narrowed by a device rectangle.
// Callers wrap it in cairo_save and cairo_restore so that the clip does not outlast their drawing.
// An empty region adds no rectangles, and clipping to an empty path shuts out everything.
void Canvas::apply_clip(const RECT* extra) {
    cairo_reset_clip(cr_);
    for (const RECT& r : state_.clip.Rects()) cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr_);
    if (extra != nullptr) {
        // Cairo would draw a negative width or height towards the other side, so an inverted
        // rectangle is reduced to nothing. This second clip intersects with the first.
        cairo_rectangle(cr_, extra->left, extra->top, std::max(0, extra->Width()), std::max(0, extra->Height()));
        cairo_clip(cr_);
    }
}

void Canvas::set_source(COLORREF c) {
    cairo_set_source_rgb(cr_, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Takes device coordinates and a ready pixel value, and fills the part shared with each clip
// rectangle: columns 0 to 10 against a clip of 5 to 20 fill 5 to 10. There is no separate check
// against the surface, because the clip lies within it.
void Canvas::fill_device_rect(RECT r, std::uint32_t pixel) {
    if (r.IsEmpty()) return;
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    if (data == nullptr) return;
    const int stride = cairo_image_surface_get_stride(surface_);
    for (const RECT& c : state_.clip.Rects()) {
        const RECT part = intersect_rects(r, c);
        for (int y = part.top; y < part.bottom; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            std::fill(row + part.left, row + part.right, pixel);
        }
    }
    cairo_surface_mark_dirty(surface_);
}

// Leaves the flush, the test for missing pixel data and the mark-dirty to its callers, so that a
// line pays for them once and not at each pixel.
void Canvas::plot(int dx, int dy, std::uint32_t pixel) {
    if (dx < 0 || dy < 0 || dx >= width_ || dy >= height_ || !state_.clip.Contains(dx, dy)) return;
    unsigned char* data = cairo_image_surface_get_data(surface_);
    reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(dy) * cairo_image_surface_get_stride(surface_))[dx] =
        pixel;
}

void Canvas::line_pixels(POINT a, POINT b, std::uint32_t pixel) {
    cairo_surface_flush(surface_);
    if (cairo_image_surface_get_data(surface_) == nullptr) return;
    // Bresenham from a towards b; b itself is not drawn.
    const int dx = std::abs(b.x - a.x);
    const int dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1;
    const int sy = a.y < b.y ? 1 : -1;
    // From (0,0) to (3,1), dx = 3 and dy = -1, so err starts at 2. The loop plots (0,0), (1,0) and
    // (2,1) and stops on reaching (3,1). Equal end points draw nothing.
    int err = dx + dy;
    int x = a.x;
    int y = a.y;
    while (!(x == b.x && y == b.y)) {
        plot(x, y, pixel);
        // Taken once before either update: both tests below must see the same error, and a
        // diagonal step passes both.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    cairo_surface_mark_dirty(surface_);
}

void Canvas::stroke_wide(std::span<const POINT> points, bool closed) {
    if (points.empty()) return;
    cairo_save(cr_);
    apply_clip();
    set_source(state_.pen.colour);
    cairo_set_line_width(cr_, state_.pen.width);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The half pixel puts the stroke's middle on the pixel's centre, since whole numbers in
        // cairo are pixel borders.
        const double x = points[i].x + state_.origin.x + 0.5;
        const double y = points[i].y + state_.origin.y + 0.5;
        if (i == 0)
            cairo_move_to(cr_, x, y);
        else
            cairo_line_to(cr_, x, y);
    }
    if (closed) cairo_close_path(cr_);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void Canvas::SetPixel(int x, int y, COLORREF c) {
    cairo_surface_flush(surface_);
    if (cairo_image_surface_get_data(surface_) == nullptr) return;
    plot(x + state_.origin.x, y + state_.origin.y, pixel_from_colorref(c));
    cairo_surface_mark_dirty(surface_);
}

COLORREF Canvas::GetPixel(int x, int y) {
    // Hidden points give all bits set, which no colour can equal because real ones have a zero top
    // byte.
    if (!PtVisible(x, y)) return 0xFFFFFFFFu;
    const int dx = x + state_.origin.x;
    const int dy = y + state_.origin.y;
    if (dx < 0 || dy < 0 || dx >= width_ || dy >= height_) return 0xFFFFFFFFu;
    return colorref_from_pixel(DevicePixel(dx, dy));
}

POINT Canvas::MoveTo(int x, int y) {
    return std::exchange(state_.position, POINT{x, y});
}

void Canvas::LineTo(int x, int y) {
    const POINT from = state_.position;
    // The position moves even when the pen draws nothing, so a following LineTo still starts from
    // here.
    state_.position = POINT{x, y};
    if (state_.pen.style == PS_NULL) return;
    // Width 0 also counts as a one-pixel line.
    if (state_.pen.width <= 1) {
        line_pixels(POINT{from.x + state_.origin.x, from.y + state_.origin.y},
                    POINT{x + state_.origin.x, y + state_.origin.y}, pixel_from_colorref(state_.pen.colour));
    } else {
        const POINT pts[2] = {from, POINT{x, y}};
        stroke_wide(pts, false);
    }
}

void Canvas::Polyline(std::span<const POINT> points) {
    if (points.size() < 2) return;
    if (state_.pen.style == PS_NULL) return;
    // A wide line is stroked as one path so that its corners are joined; drawing it piece by piece
    // would give each segment its own ends.
    if (state_.pen.width > 1) {
        stroke_wide(points, false);
        return;
    }
    const POINT saved = state_.position;
    // Each LineTo starts where the last one ended, which is why the position is borrowed here. The
    // final point itself stays undrawn, as with a single thin line.
    MoveTo(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
    state_.position = saved;  // Polyline does not move the current position
}

// Fills first and outlines second, so the outline covers the edge of the filling.
void Canvas::Polygon(std::span<const POINT> points) {
    if (points.size() < 2) return;
    if (!state_.brush.null) {
        cairo_save(cr_);
        apply_clip();
        set_source(state_.brush.colour);
        // Areas enclosed an even number of times stay unfilled, such as the middle of a
        // five-pointed star drawn in one stroke.
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double x = points[i].x + state_.origin.x;
            const double y = points[i].y + state_.origin.y;
            if (i == 0)
                cairo_move_to(cr_, x, y);
            else
                cairo_line_to(cr_, x, y);
        }
        cairo_close_path(cr_);
        cairo_fill(cr_);
        cairo_restore(cr_);
    }
    if (state_.pen.style == PS_NULL) return;
    if (state_.pen.width > 1) {
        stroke_wide(points, true);
        return;
    }
    const std::uint32_t p = pixel_from_colorref(state_.pen.colour);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const POINT a = points[i];
        // The remainder leads the last point back to the first: with three points, i = 2 pairs
        // with point 0. As a segment omits its end, each corner is drawn by the segment that
        // starts there.
        const POINT b = points[(i + 1) % points.size()];
        line_pixels(POINT{a.x + state_.origin.x, a.y + state_.origin.y}, POINT{b.x + state_.origin.x, b.y + state_.origin.y}, p);
    }
}

void Canvas::Rectangle(const RECT& r) {
    RECT d = r;
    d.Offset(state_.origin.x, state_.origin.y);
    if (state_.pen.style == PS_NULL) {
        // Without an outline the filled area is one pixel smaller each way, as in GDI.
        if (!state_.brush.null) fill_device_rect(RECT{d.left, d.top, d.right - 1, d.bottom - 1}, pixel_from_colorref(state_.brush.colour));
        return;
    }
    const int w = std::max(1, state_.pen.width);  // the outline lies inside the rectangle
    // With a pen of width 2, a rectangle from 0 to 10 gets its filling from 2 to 8.
    if (!state_.brush.null)
        fill_device_rect(RECT{d.left + w, d.top + w, d.right - w, d.bottom - w}, pixel_from_colorref(state_.brush.colour));
    const std::uint32_t p = pixel_from_colorref(state_.pen.colour);
    // The min and max keep the four edges inside a rectangle thinner than the pen: at width 3 with
    // a pen of 5, the left edge ends at 3 and the right one begins at 0.
    fill_device_rect(RECT{d.left, d.top, d.right, std::min(d.bottom, d.top + w)}, p);
    fill_device_rect(RECT{d.left, std::max(d.top, d.bottom - w), d.right, d.bottom}, p);
    fill_device_rect(RECT{d.left, d.top, std::min(d.right, d.left + w), d.bottom}, p);
    fill_device_rect(RECT{std::max(d.left, d.right - w), d.top, d.right, d.bottom}, p);
}

void Canvas::Ellipse(const RECT& r) {
    if (r.IsEmpty()) return;
    const double cx = r.left + state_.origin.x + r.Width() / 2.0;
    const double cy = r.top + state_.origin.y + r.Height() / 2.0;
    cairo_save(cr_);
    apply_clip();
    cairo_matrix_t saved;
    cairo_get_matrix(cr_, &saved);
    // A unit circle is placed at the centre and stretched to the half width and half height, so a
    // 40 by 20 box gives radii of 20 and 10.
    cairo_translate(cr_, cx, cy);
    cairo_scale(cr_, r.Width() / 2.0, r.Height() / 2.0);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    // The path keeps its stretched shape, but the pen must not be stretched with it; stroking
    // under the scaled matrix would give an outline of uneven and far too great a width.
    cairo_set_matrix(cr_, &saved);
    if (!state_.brush.null) {
        set_source(state_.brush.colour);
        // Keeps the path for the outline that may follow.
        cairo_fill_preserve(cr_);
    }
    if (state_.pen.style != PS_NULL) {
        set_source(state_.pen.colour);
        cairo_set_line_width(cr_, std::max(1, state_.pen.width));
        cairo_stroke(cr_);
    }
    // The current path is not part of what cairo_restore brings back. With no pen the preserved
    // path would otherwise be added to the next shape.
    cairo_new_path(cr_);
    cairo_restore(cr_);
}

void Canvas::FillRect(const RECT& r, const Brush& brush) {
    if (brush.null) return;
    RECT d = r;
    d.Offset(state_.origin.x, state_.origin.y);
    fill_device_rect(d, pixel_from_colorref(brush.colour));
}

void Canvas::FillSolidRect(const RECT& r, COLORREF c) {
    FillRect(r, Brush::Solid(c));
}

// Draws a border one pixel wide just inside the rectangle with the given brush; the selected pen
// plays no part.
void Canvas::FrameRect(const RECT& r, const Brush& brush) {
    if (brush.null || r.IsEmpty()) return;
    RECT d = r;
    d.Offset(state_.origin.x, state_.origin.y);
    const std::uint32_t p = pixel_from_colorref(brush.colour);
    fill_device_rect(RECT{d.left, d.top, d.right, d.top + 1}, p);
    fill_device_rect(RECT{d.left, d.bottom - 1, d.right, d.bottom}, p);
    fill_device_rect(RECT{d.left, d.top, d.left + 1, d.bottom}, p);
    fill_device_rect(RECT{d.right - 1, d.top, d.right, d.bottom}, p);
}

void Canvas::InvertRect(const RECT& r) {
    RECT d = r;
    d.Offset(state_.origin.x, state_.origin.y);
    // Limits the work to rows that exist, since the row pointer below is used without a null test.
    d = intersect_rects(d, RECT{0, 0, width_, height_});
    if (d.IsEmpty()) return;
    cairo_surface_flush(surface_);
    for (const RECT& c : state_.clip.Rects()) {
        const RECT part = intersect_rects(d, c);
        for (int y = part.top; y < part.bottom; ++y) {
            std::uint32_t* row = DeviceRow(y);
            // Inverting twice restores the picture: 0x123456 becomes 0xEDCBA9 and then 0x123456
            // again.
            for (int x = part.left; x < part.right; ++x) row[x] = (row[x] ^ kColourMask) & kColourMask;
        }
    }
    cairo_surface_mark_dirty(surface_);
}

// Each canvas contributes its own origin, but only this one's clip is applied; the source is read
// regardless of its clip. The steps are to find the visible target, copy the source under it, and
// then combine the two pixel by pixel.
void Canvas::BitBlt(int x, int y, int w, int h, Canvas& source, int sx, int sy, std::uint32_t rop) {
    if (w <= 0 || h <= 0) return;
    // Sizes come from project data (skin frames): the block is clipped to this surface and its
    // clip region before anything is copied, so its cost follows what is drawn, not what was
    // asked for. Wide sums are kept in 64 bits.
    auto narrow = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
    };
    const int dx0 = narrow(std::int64_t{x} + state_.origin.x);
    const int dy0 = narrow(std::int64_t{y} + state_.origin.y);
    const int sx0 = narrow(std::int64_t{sx} + source.state_.origin.x);
    const int sy0 = narrow(std::int64_t{sy} + source.state_.origin.y);
    RECT target = intersect_rects(RECT{dx0, dy0, narrow(std::int64_t{dx0} + w), narrow(std::int64_t{dy0} + h)}, RECT{0, 0, width_, height_});
    // The extents only bound the temporary block; the exact clip rectangles are applied when the
    // pixels are written.
    target = intersect_rects(target, state_.clip.Extents());
    if (target.IsEmpty()) return;
    // The source block under the target, copied first so that a copy within one surface reads
    // unchanged pixels. Pixels outside the source surface read as black.
    const int bw = target.Width(), bh = target.Height();
    std::vector<std::uint32_t> block(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh), 0);
    for (int i = 0; i < bh; ++i) {
        const std::uint32_t* row = source.DeviceRow(sy0 + (target.top - dy0) + i);
        if (row == nullptr) continue;
        // Cutting the target shifts the source by the same amount: for a block placed at x = -5
        // with source column 0, the first visible target column is 0 and reads source column 5.
        const int c0 = sx0 + (target.left - dx0);
        for (int j = 0; j < bw; ++j) {
            const int c = c0 + j;
            if (c >= 0 && c < source.width_) block[static_cast<std::size_t>(i) * bw + j] = row[c] & kColourMask;
        }
    }
    cairo_surface_flush(surface_);
    for (const RECT& c : state_.clip.Rects()) {
        const RECT part = intersect_rects(target, c);
        for (int ty = part.top; ty < part.bottom; ++ty) {
            std::uint32_t* row = DeviceRow(ty);
            const std::uint32_t* src = &block[static_cast<std::size_t>(ty - target.top) * bw];
            // The block is indexed from the target's corner, not from the clip rectangle's. Pixels
            // the source lacked are 0 here and still pass through the operation: black with
            // SRCCOPY, no change with SRCPAINT.
            for (int tx = part.left; tx < part.right; ++tx)
                row[tx] = apply_rop(rop, src[tx - target.left], row[tx] & kColourMask) & kColourMask;
        }
    }
    cairo_surface_mark_dirty(surface_);
}

// The whole line is one stroke, so a translucent colour is not blended twice where segments meet.
// An alpha of 255 is opaque and 0 draws nothing.
void Canvas::DrawAntialiasedPolyline(std::span<const PointF> points, COLORREF colour, std::uint8_t alpha, double width) {
    if (points.size() < 2) return;
    cairo_save(cr_);
    apply_clip();
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_source_rgba(cr_, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0,
                          alpha / 255.0);
    cairo_set_line_width(cr_, width);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    // Integer coordinates name pixel centres, as in the antialiased line library the panel
    // code was written against; cairo's centres lie at half-pixel offsets.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double px = points[i].x + state_.origin.x + 0.5;
        const double py = points[i].y + state_.origin.y + 0.5;
        if (i == 0)
            cairo_move_to(cr_, px, py);
        else
            cairo_line_to(cr_, px, py);
    }
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

SIZE Canvas::GetTextExtent(std::u16string_view text) {
    return font().GetTextExtent(text);
}

// Expects device coordinates, with the baseline and not the top of the line. Backgrounds are left
// to the callers, which must fill them before calling this.
void Canvas::draw_text_line(int x, int baseline, std::u16string_view text, const RECT* clip_device) {
    const Font& f = font();
    cairo_save(cr_);
    apply_clip(clip_device);
    set_source(state_.text_colour);
    // Each run in its own face (characters the font lacks in the fallback face fontconfig chose).
    double pen = x;
    for (const Font::Run& run : f.Runs(text)) {
        cairo_set_scaled_font(cr_, run.scaled);
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        // The null glyph pointer makes cairo allocate the array, which is freed below. A run that
        // cannot be converted is skipped and takes up no width.
        if (cairo_scaled_font_text_to_glyphs(run.scaled, pen, baseline, run.utf8.data(),
                                             static_cast<int>(run.utf8.size()), &glyphs, &count, nullptr, nullptr,
                                             nullptr) != CAIRO_STATUS_SUCCESS)
            continue;
        cairo_show_glyphs(cr_, glyphs, count);
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(run.scaled, glyphs, count, &extents);
        cairo_glyph_free(glyphs);
        pen += extents.x_advance;
    }
    if (f.request().underline && !text.empty()) {
        // Whole-number division: size 28 gives 2 pixels, and size 12 would give 0 and is raised to
        // 1.
        const int thickness = std::max(1, f.request().size / 14);
        const int y = baseline + std::max(1, f.descent() / 2);
        cairo_rectangle(cr_, x, y, f.TextWidth(text), thickness);
        cairo_fill(cr_);
    }
    cairo_restore(cr_);
}

void Canvas::TextOut(int x, int y, std::u16string_view text) {
    ExtTextOut(x, y, 0, nullptr, text);
}

void Canvas::ExtTextOut(int x, int y, unsigned options, const RECT* rect, std::u16string_view text) {
    const Font& f = font();
    const int w = f.TextWidth(text);
    int left = x;
    // The horizontal choices share bits, TA_CENTER containing that of TA_RIGHT, so the masked
    // field is compared as a whole. Centring a width of 31 on x = 100 starts at 100 - 15 = 85.
    switch (state_.text_align & 6u) {
    case TA_CENTER: left = x - w / 2; break;
    case TA_RIGHT: left = x - w; break;
    default: break;
    }
    int top = y;
    // The vertical field likewise: TA_BASELINE contains the bit of TA_BOTTOM. Without either, y is
    // the top of the text.
    switch (state_.text_align & 24u) {
    case TA_BASELINE: top = y - f.ascent(); break;
    case TA_BOTTOM: top = y - f.height(); break;
    default: break;
    }
    RECT clip_device{};
    const RECT* extra = nullptr;
    if (rect != nullptr) {
        clip_device = *rect;
        clip_device.Offset(state_.origin.x, state_.origin.y);
        // Fills the whole rectangle whatever the background mode is, and before the text so as not
        // to cover it.
        if (options & ETO_OPAQUE) fill_device_rect(clip_device, pixel_from_colorref(state_.bk_colour));
        if (options & ETO_CLIPPED) extra = &clip_device;
    }
    const int dl = left + state_.origin.x;
    const int dt = top + state_.origin.y;
    if (state_.bk_mode == OPAQUE) {
        // The opaque mode fills only the cell behind the text, cut to the rectangle when
        // ETO_CLIPPED asks for it.
        RECT cell{dl, dt, dl + w, dt + f.height()};
        if (extra != nullptr) cell = intersect_rects(cell, *extra);
        fill_device_rect(cell, pixel_from_colorref(state_.bk_colour));
    }
    // Adding the ascent turns the top back into a baseline; for TA_BASELINE this gives the y that
    // was passed in.
    draw_text_line(dl, dt + f.ascent(), text, extra);
}

// Lays the text out in lines and either measures it into the rectangle or draws it. The result is
// the height of the lines laid out, so when drawing it does not count lines left out below the
// visible part.
int Canvas::DrawText(std::u16string_view text, RECT& rect, unsigned flags) {
    const Font& f = font();
    // At least 1, because it is used as a divisor below.
    const int line_height = std::max(1, f.height());
    // Only what can show is laid out: no line below the box (or the clip), and left-aligned
    // lines only as far as they can reach across it. A text of a megabyte costs what the box
    // shows.
    TextLayoutBounds bounds;
    // Measuring needs the complete text, so DT_CALCRECT keeps the default bounds.
    if ((flags & DT_CALCRECT) == 0) {
        const RECT clip = GetClipBox();
        // DT_NOCLIP lets text run past the rectangle, so then only the canvas clip limits it.
        const int bottom = (flags & DT_NOCLIP) ? clip.bottom : std::min(clip.bottom, rect.bottom);
        const int right = (flags & DT_NOCLIP) ? clip.right : std::min(clip.right, rect.right);
        // Rounds up so that a partly visible last line is kept: a box 50 high with lines of 16
        // gives (50 + 15) / 16 = 4.
        bounds.max_lines = (flags & DT_SINGLELINE) != 0
                               ? 1
                               : static_cast<std::size_t>(std::max(0, (bottom - rect.top + line_height - 1) / line_height));
        // Centred and right-aligned lines are left whole, since their starting point depends on
        // their full width.
        if ((flags & (DT_CENTER | DT_RIGHT)) == 0) bounds.cut_width = std::max(1, right - rect.left);
    }
    const int clip_top = GetClipBox().top;
    const std::vector<TextLine> lines = layout_text_lines(f, text, rect.Width(), flags, bounds);
    const int total = line_height * static_cast<int>(lines.size());
    if (flags & DT_CALCRECT) {
        int widest = 0;
        for (const TextLine& l : lines) widest = std::max(widest, l.width);
        // Only the right and bottom edges change, and nothing is drawn. The top left corner stays
        // as the caller set it.
        rect.right = rect.left + widest;
        rect.bottom = rect.top + total;
        return total;
    }
    int y = rect.top;
    // Vertical placement applies to single lines only; a line of 16 centred in a box of 40 starts
    // 12 below the top.
    if (flags & DT_SINGLELINE) {
        if (flags & DT_VCENTER)
            y = rect.top + (rect.Height() - line_height) / 2;
        else if (flags & DT_BOTTOM)
            y = rect.bottom - line_height;
    }
    RECT clip_device = rect;
    clip_device.Offset(state_.origin.x, state_.origin.y);
    // Without this rectangle the canvas's own clip region still applies, through apply_clip and
    // fill_device_rect.
    const RECT* extra = (flags & DT_NOCLIP) ? nullptr : &clip_device;
    for (const TextLine& line : lines) {
        if (y + line_height <= clip_top) {  // above what shows
            // A skipped line must still advance y, or the visible lines would move up.
            y += line_height;
            continue;
        }
        int x = rect.left;
        if (flags & DT_CENTER)
            x = rect.left + (rect.Width() - line.width) / 2;
        else if (flags & DT_RIGHT)
            x = rect.right - line.width;
        const int dl = x + state_.origin.x;
        const int dt = y + state_.origin.y;
        if (state_.bk_mode == OPAQUE) {
            RECT cell{dl, dt, dl + line.width, dt + line_height};
            // Keeps the background inside the same limits as the glyphs, since fill_device_rect
            // knows only the canvas clip.
            if (extra != nullptr) cell = intersect_rects(cell, *extra);
            fill_device_rect(cell, pixel_from_colorref(state_.bk_colour));
        }
        draw_text_line(dl, dt + f.ascent(), line.text, extra);
        y += line_height;
    }
    return total;
}

}  // namespace platform::gfx
