// Polylines: fitting to their points, hits near their segments, translucent drawing.

#include "panel/MultiLine.h"

#include <gtest/gtest.h>

#include "platform/gfx/Canvas.h"

namespace {

TEST(Polyline, FitsItsRectangleToItsPointsOnceAndForAll) {
    MultiLine line;
    line.SetRect(RECT{100, 100, 100, 100});
    line.SetFirstPoint(10, 10);
    line.AddPoint(50, 10);
    line.Attach();
    EXPECT_EQ(line.GetRect(), (RECT{107, 103, 153, 117}));
    ASSERT_EQ(line.Points().size(), 2u);
    EXPECT_EQ(line.Points()[0], (POINT{3, 7}));
    EXPECT_EQ(line.Points()[1], (POINT{43, 7}));
    // A second fit gives the same.
    line.Detach();
    line.Attach();
    EXPECT_EQ(line.GetRect(), (RECT{107, 103, 153, 117}));
    EXPECT_EQ(line.Points()[0], (POINT{3, 7}));
    EXPECT_EQ(line.GetLayer(), 0);
}

TEST(Polyline, IsHitOnlyNearItsSegments) {
    MultiLine line;
    line.SetFirstPoint(10, 10);
    line.AddPoint(50, 10);
    line.AddPoint(50, 40);
    line.Attach();  // points now (3, 7), (43, 7), (43, 37)
    struct Case {
        POINT p;
        bool hit;
    };
    const Case cases[] = {
        {{23, 7}, true},   {{23, 8}, true},   {{23, 9}, false},  // 1 pixel below the middle, 2 pixels
        {{23, 6}, true},   {{23, 5}, false},  {{44, 20}, true},  // above; beside the vertical segment
        {{41, 20}, false}, {{30, 25}, false},                    // inside the bend, away from both
    };
    for (const Case& c : cases) EXPECT_EQ(line.ContainsPoint(c.p), c.hit) << c.p.x << "," << c.p.y;
    // A wider line is hit further away: width 4 within 3 pixels (hit width + 2).
    line.SetWidth(4);
    EXPECT_TRUE(line.ContainsPoint(POINT{23, 10}));
    EXPECT_FALSE(line.ContainsPoint(POINT{23, 11}));
    EXPECT_TRUE(MultiLine::SegmentHitTest(0, 0, 10, 0, 5, 1, 1));
    EXPECT_FALSE(MultiLine::SegmentHitTest(0, 0, 10, 0, 12, 0, 1));
}

TEST(Polyline, DrawsTranslucentThenOpaqueAndDoubleWidthWhenSelected) {
    struct Case {
        bool selected;
        int points;
        bool pure_red_at_centre;
        bool drawn_two_below;
    };
    const Case cases[] = {{false, 2, false, false}, {true, 2, true, true}, {false, 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        platform::gfx::Canvas canvas(40, 20);
        canvas.FillSolidRect(RECT{0, 0, 40, 20}, platform::gfx::RGB(255, 255, 255));
        MultiLine line;
        line.SetColour(platform::gfx::RGB(255, 0, 0));
        line.SetWidth(2);
        line.SetFirstPoint(5, 10);
        if (c.points > 1) line.AddPoint(35, 10);
        line.SetFlag(VF_SELECTED, c.selected);
        line.Draw(canvas);
        const std::uint32_t centre = canvas.DevicePixel(20, 10);
        EXPECT_EQ(centre == 0xFF0000u, c.pure_red_at_centre) << std::hex << centre;
        if (c.points > 1)
            EXPECT_NE(centre, 0xFFFFFFu);  // translucent red over white is still drawn
        else
            EXPECT_EQ(centre, 0xFFFFFFu);
        EXPECT_EQ(canvas.DevicePixel(20, 12) != 0xFFFFFFu, c.drawn_two_below);
    }
}

}  // namespace
