#pragma once
// Canvas: a device-context-like drawing target over a cairo image surface (CAIRO_FORMAT_RGB24:
// one 0x00RRGGBB word per pixel, rows from the top). It keeps what the panel code expects of a
// device context: a viewport origin (logical + origin = device pixel), a clip region with
// save/restore, a selected pen, brush and font, text colour, background colour and mode, and
// text alignment.
//
// Straight GDI shapes (lines of width 1, rectangles, fills, polygons) are drawn without
// antialiasing, so their pixels are exact: a line leaves out its last point, a rectangle's
// outline lies on its inside edge. Translucent antialiased paths (DrawAntialiasedPolyline) are
// cairo strokes with round joins. Raster operations that cairo lacks (SRCAND and the others)
// are loops of our own. Text is drawn with cairo from a Font (Font.h).
//
// A canvas belongs to one thread at a time. Memory canvases own their surface; a canvas made
// over a surface shares it (the process-wide tile, Tile.h).

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/gfx/Font.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/Region.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace platform::gfx {

struct Pen {
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
    bool null = false;  // the hollow brush: shapes are not filled
    COLORREF colour = 0xFFFFFF;
    static Brush Solid(COLORREF c) { return Brush{false, c}; }
    static Brush Hollow() { return Brush{true, 0}; }
    friend bool operator==(const Brush&, const Brush&) = default;
};

struct PointF {
    double x = 0;
    double y = 0;
};

class Canvas {
public:
    // A memory canvas of its own, all black (a fresh memory bitmap's content).
    Canvas(int width, int height);
    // A canvas over `surface` (an RGB24 image surface; a reference is taken).
    explicit Canvas(cairo_surface_t* surface);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    cairo_surface_t* surface() const { return surface_; }

    // Raw pixels of device row y (0 the top): `width()` words. Pending cairo drawing is
    // flushed first; after writing raw words call MarkDirty.
    std::uint32_t* DeviceRow(int y);
    void MarkDirty();
    // One device pixel, 0x00RRGGBB (the unused top byte cleared).
    std::uint32_t DevicePixel(int x, int y);

    // Viewport origin.
    POINT GetViewportOrg() const { return state_.origin; }
    POINT SetViewportOrg(int x, int y);       // answers the previous origin
    POINT OffsetViewportOrg(int dx, int dy);  // answers the previous origin

    // The saved states (origin, clip, pen, brush, font, colours, modes, alignment).
    int SaveDC();  // answers the new depth (1 for the first save)
    // Restores the state saved at `level`, dropping those above; -1 means the last one.
    bool RestoreDC(int level = -1);

    // Clip (logical coordinates on the way in and out).
    RECT GetClipBox() const;  // the bounding box of the clip region (all zero when empty)
    int IntersectClipRect(const RECT& r);
    int ExcludeClipRect(const RECT& r);
    // Replaces the clip region by `region` (device coordinates), null: the whole canvas.
    int SelectClipRgn(const Region* region);
    const Region& ClipRegion() const { return state_.clip; }  // device coordinates
    bool RectVisible(const RECT& r) const;
    bool PtVisible(int x, int y) const;

    // Selection. Each answers what it replaced.
    Pen SelectPen(const Pen& pen);
    Brush SelectBrush(const Brush& brush);
    std::shared_ptr<const Font> SelectFont(std::shared_ptr<const Font> font);
    const Pen& GetPen() const { return state_.pen; }
    const Brush& GetBrush() const { return state_.brush; }
    const std::shared_ptr<const Font>& GetFont() const { return state_.font; }

    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return state_.text_colour; }
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const { return state_.bk_colour; }
    int SetBkMode(int mode);
    int GetBkMode() const { return state_.bk_mode; }
    unsigned SetTextAlign(unsigned align);
    unsigned GetTextAlign() const { return state_.text_align; }

    // Pixels and shapes (logical coordinates, through the clip).
    void SetPixel(int x, int y, COLORREF c);
    COLORREF GetPixel(int x, int y);  // CLR_INVALID (0xFFFFFFFF) outside the clip
    POINT MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polyline(std::span<const POINT> points);
    void Polygon(std::span<const POINT> points);  // alternate filling with the brush, outlined with the pen
    void Rectangle(const RECT& r);                // filled with the brush, outlined with the pen
    void Ellipse(const RECT& r);
    void FillRect(const RECT& r, const Brush& brush);
    void FillSolidRect(const RECT& r, COLORREF c);
    void FrameRect(const RECT& r, const Brush& brush);  // a one-pixel frame inside r
    void InvertRect(const RECT& r);

    // A block copy from `source` (its logical coordinates) with a raster operation.
    void BitBlt(int x, int y, int w, int h, Canvas& source, int sx, int sy, std::uint32_t rop);

    // A translucent antialiased line through the points, with round joins and the given
    // width; `alpha` is the opacity (255 opaque).
    void DrawAntialiasedPolyline(std::span<const PointF> points, COLORREF colour, std::uint8_t alpha, double width);

    // Text with the selected font (a default one when none is selected).
    SIZE GetTextExtent(std::u16string_view text);
    // At (x, y) as the text alignment says, with an opaque background when the mode is OPAQUE.
    void TextOut(int x, int y, std::u16string_view text);
    // ETO_OPAQUE fills `rect` with the background colour first; ETO_CLIPPED keeps the text
    // inside `rect`. `rect` may be null when neither option is given.
    void ExtTextOut(int x, int y, unsigned options, const RECT* rect, std::u16string_view text);
    // Windows' DrawText (see TextLayout.h for the line rules); answers the text's height.
    // DT_CALCRECT measures into `rect` and draws nothing. When drawing, only the lines that can
    // show are laid out (the height answered is theirs): a long text costs what the box shows.
    int DrawText(std::u16string_view text, RECT& rect, unsigned flags);

private:
    struct State {
        POINT origin;
        Region clip;  // device coordinates
        Pen pen;
        Brush brush;
        std::shared_ptr<const Font> font;
        COLORREF text_colour = 0;
        COLORREF bk_colour = 0xFFFFFF;
        int bk_mode = OPAQUE;
        unsigned text_align = TA_LEFT | TA_TOP;
        POINT position;
    };

    void init();
    const Font& font();
    // Clips the cairo context to the clip region (and, when given, to `extra` in device
    // coordinates); the caller wraps it in cairo_save/cairo_restore.
    void apply_clip(const RECT* extra = nullptr);
    void set_source(COLORREF c);
    // Device-space solid fill of r through the clip.
    void fill_device_rect(RECT r, std::uint32_t pixel);
    void plot(int dx, int dy, std::uint32_t pixel);  // device coordinates, through the clip
    void line_pixels(POINT a, POINT b, std::uint32_t pixel);  // device coordinates, last point left out
    void stroke_wide(std::span<const POINT> points, bool closed);
    void draw_text_line(int x, int baseline, std::u16string_view text, const RECT* clip_device);

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    State state_;
    std::vector<State> saved_;
};

}  // namespace platform::gfx
