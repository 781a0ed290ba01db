// Drawing calls into the shared tile under viewport origins and clips, checked pixel by pixel.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Tile.h"

using namespace platform::gfx;

namespace {

constexpr std::uint32_t kRed = 0xFF0000;    // pixel words, 0x00RRGGBB
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kNone = 0x000000;   // the cleared tile

struct Probe {
    int x, y;  // device pixel of the tile, from its top-left
    std::uint32_t expected;
};

struct DrawCase {
    const char* name;
    POINT origin;
    std::vector<RECT> clips;  // logical rectangles intersected in turn
    std::function<void(Canvas&)> draw;
    std::vector<Probe> probes;
};

}  // namespace

TEST(Canvas, DrawingCallsGiveExactPixelsInTheTile) {
    Canvas source(16, 16);
    source.FillSolidRect(RECT{0, 0, 16, 16}, RGB(0, 255, 255));  // pixel 0x00FFFF

    const std::vector<DrawCase> cases = {
        {"fill under an origin", {5, 5}, {}, [](Canvas& c) { c.FillSolidRect(RECT{10, 10, 20, 20}, RGB(255, 0, 0)); },
         {{15, 15, kRed}, {24, 24, kRed}, {25, 25, kNone}, {14, 14, kNone}}},
        {"fill cut by a clip", {5, 5}, {{0, 0, 12, 12}}, [](Canvas& c) { c.FillSolidRect(RECT{10, 10, 20, 20}, RGB(255, 0, 0)); },
         {{15, 15, kRed}, {16, 16, kRed}, {17, 16, kNone}, {16, 17, kNone}}},
        {"two clips intersect", {0, 0}, {{0, 0, 50, 50}, {40, 40, 100, 100}},
         [](Canvas& c) { c.FillSolidRect(RECT{0, 0, 128, 128}, RGB(0, 0, 255)); },
         {{40, 40, kBlue}, {49, 49, kBlue}, {50, 45, kNone}, {39, 45, kNone}, {45, 39, kNone}}},
        {"line leaves out its last point", {2, 3}, {},
         [](Canvas& c) {
             c.SelectPen(Pen{PS_SOLID, 1, RGB(0, 255, 0)});
             c.MoveTo(0, 0);
             c.LineTo(10, 0);
         },
         {{2, 3, kGreen}, {11, 3, kGreen}, {12, 3, kNone}, {1, 3, kNone}}},
        {"diagonal line", {0, 0}, {},
         [](Canvas& c) {
             c.SelectPen(Pen{PS_SOLID, 1, RGB(255, 255, 255)});
             c.MoveTo(0, 0);
             c.LineTo(4, 4);
         },
         {{0, 0, kWhite}, {3, 3, kWhite}, {4, 4, kNone}, {1, 0, kNone}}},
        {"rectangle outline inside, brush within", {20, 20}, {},
         [](Canvas& c) {
             c.SelectPen(Pen{PS_SOLID, 1, RGB(0, 0, 255)});
             c.SelectBrush(Brush::Solid(RGB(255, 255, 255)));
             c.Rectangle(RECT{0, 0, 10, 10});
         },
         {{20, 20, kBlue}, {29, 29, kBlue}, {29, 20, kBlue}, {21, 21, kWhite}, {28, 28, kWhite}, {30, 30, kNone}}},
        {"rectangle without a pen is one smaller", {0, 0}, {},
         [](Canvas& c) {
             c.SelectPen(Pen{PS_NULL, 1, 0});
             c.SelectBrush(Brush::Solid(RGB(255, 0, 0)));
             c.Rectangle(RECT{0, 0, 10, 10});
         },
         {{0, 0, kRed}, {8, 8, kRed}, {9, 9, kNone}, {9, 0, kNone}}},
        {"polyline through a clip with a hole", {0, 0}, {},
         [](Canvas& c) {
             c.ExcludeClipRect(RECT{5, 0, 6, 128});
             c.SelectPen(Pen{PS_SOLID, 1, RGB(255, 0, 0)});
             const POINT pts[] = {{0, 60}, {10, 60}, {10, 70}};
             c.Polyline(pts);
         },
         {{0, 60, kRed}, {4, 60, kRed}, {5, 60, kNone}, {6, 60, kRed}, {10, 60, kRed}, {10, 69, kRed}, {10, 70, kNone}}},
        {"block copy and SRCAND", {0, 0}, {},
         [&source](Canvas& c) {
             c.FillSolidRect(RECT{0, 0, 8, 8}, RGB(255, 0, 255));  // 0xFF00FF
             c.BitBlt(0, 0, 8, 8, source, 0, 0, SRCAND);           // & 0x00FFFF
             c.BitBlt(100, 100, 4, 4, source, 0, 0, SRCCOPY);
         },
         {{0, 0, kBlue}, {7, 7, kBlue}, {8, 8, kNone}, {100, 100, 0x00FFFF}, {103, 103, 0x00FFFF}, {104, 104, kNone}}},
        {"polygon fill", {0, 0}, {},
         [](Canvas& c) {
             c.SelectPen(Pen{PS_NULL, 1, 0});
             c.SelectBrush(Brush::Solid(RGB(0, 255, 0)));
             const POINT pts[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
             c.Polygon(pts);
         },
         {{10, 10, kGreen}, {19, 19, kGreen}, {20, 20, kNone}, {9, 10, kNone}}},
        {"pixels", {3, 4}, {{0, 0, 2, 2}},
         [](Canvas& c) {
             c.SetPixel(1, 1, RGB(0x12, 0x34, 0x56));
             c.SetPixel(2, 2, RGB(255, 255, 255));  // outside the clip
         },
         {{4, 5, 0x123456}, {5, 6, kNone}}},
    };

    Tile& tile = Tile::Instance();
    auto lock = tile.Lock();
    for (const DrawCase& dc : cases) {
        SCOPED_TRACE(dc.name);
        Canvas canvas(tile.surface());
        canvas.FillSolidRect(RECT{0, 0, 128, 128}, 0);
        canvas.SetViewportOrg(dc.origin.x, dc.origin.y);
        for (const RECT& r : dc.clips) canvas.IntersectClipRect(r);
        dc.draw(canvas);
        for (const Probe& p : dc.probes) {
            EXPECT_EQ(tile.PanelPixel(p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
            // The bottom-up row order of the panel code reaches the same word.
            EXPECT_EQ(tile.MemoryRow(127 - p.y)[p.x] & 0xFFFFFFu, p.expected);
        }
    }
}

TEST(Canvas, ClipAndOriginSaveRestoreRoundTrip) {
    Canvas canvas(128, 128);
    canvas.SetViewportOrg(10, 20);
    canvas.IntersectClipRect(RECT{0, 0, 50, 60});
    EXPECT_EQ(canvas.GetClipBox(), (RECT{0, 0, 50, 60}));
    const int level = canvas.SaveDC();
    EXPECT_EQ(level, 1);
    canvas.OffsetViewportOrg(5, 5);
    EXPECT_EQ(canvas.GetClipBox(), (RECT{-5, -5, 45, 55}));
    canvas.IntersectClipRect(RECT{0, 0, 10, 10});
    EXPECT_EQ(canvas.GetClipBox(), (RECT{0, 0, 10, 10}));
    EXPECT_TRUE(canvas.RectVisible(RECT{5, 5, 20, 20}));
    EXPECT_FALSE(canvas.RectVisible(RECT{10, 10, 20, 20}));
    canvas.SaveDC();
    canvas.IntersectClipRect(RECT{100, 100, 110, 110});
    EXPECT_EQ(canvas.GetClipBox(), (RECT{}));
    EXPECT_FALSE(canvas.PtVisible(0, 0));
    ASSERT_TRUE(canvas.RestoreDC(level));  // both saves go
    EXPECT_EQ(canvas.GetViewportOrg(), (POINT{10, 20}));
    EXPECT_EQ(canvas.GetClipBox(), (RECT{0, 0, 50, 60}));
    EXPECT_FALSE(canvas.RestoreDC(-1));
    canvas.SelectClipRgn(nullptr);
    EXPECT_EQ(canvas.GetClipBox(), (RECT{-10, -20, 118, 108}));
}

TEST(Canvas, TranslucentAntialiasedLineBlendsWithWhatIsThere) {
    Canvas canvas(32, 32);
    canvas.FillSolidRect(RECT{0, 0, 32, 32}, RGB(255, 255, 255));
    const PointF pts[] = {{2, 16}, {29, 16}, {29, 2}};
    canvas.DrawAntialiasedPolyline(pts, RGB(0, 0, 0), 128, 1.0);
    // Half-opaque black over white on a pixel centre of the line.
    const std::uint32_t mid = canvas.DevicePixel(15, 16);
    EXPECT_NEAR(static_cast<int>(mid & 0xFF), 127, 2);
    EXPECT_EQ(canvas.DevicePixel(15, 10), kWhite);
    // Nothing outside the clip.
    Canvas clipped(32, 32);
    clipped.IntersectClipRect(RECT{0, 0, 10, 32});
    clipped.DrawAntialiasedPolyline(pts, RGB(255, 255, 255), 255, 3.0);
    EXPECT_NE(clipped.DevicePixel(5, 16), 0u);
    EXPECT_EQ(clipped.DevicePixel(20, 16), 0u);
}

// Block sizes come from project data (skin frames): a block far larger than the canvas is
// clipped to the canvas and its clip before anything is copied, so it costs what it draws,
// and each drawn pixel still comes from its own place in the source; a copy within one
// canvas reads the pixels as they were.
TEST(Canvas, HugeBlockCopiesCostWhatTheyDrawAndKeepTheirOffsets) {
    Canvas source(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) source.SetPixel(x, y, RGB(x * 10, y * 10, 0));
    struct Case {
        const char* what;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"a block of 100000 x 100000", -3, -4, 100000, 100000},
        {"a block reaching to the end of the int range", -3, -4, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas target(8, 8);
        target.SetViewportOrg(1, 1);
        target.IntersectClipRect(RECT{1, 1, 5, 5});  // device pixels 2..5
        target.BitBlt(c.x, c.y, c.w, c.h, source, 0, 0, SRCCOPY);
        target.SetViewportOrg(0, 0);
        target.SelectClipRgn(nullptr);
        // Device (x, y) is logical (x - 1, y - 1), which reads the source at (x + 2, y + 3).
        EXPECT_EQ(target.GetPixel(2, 2), RGB(40, 50, 0));
        EXPECT_EQ(target.GetPixel(5, 5), RGB(70, 80, 0));
        EXPECT_EQ(target.GetPixel(1, 1), RGB(0, 0, 0));  // outside the clip
        EXPECT_EQ(target.GetPixel(6, 6), RGB(0, 0, 0));
    }
    // Within one canvas, overlapping: the row moves right by one.
    source.BitBlt(1, 0, 15, 1, source, 0, 0, SRCCOPY);
    EXPECT_EQ(source.GetPixel(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(source.GetPixel(15, 0), RGB(140, 0, 0));
}
