#pragma once
// MultiLine: a polyline on the panel (leader lines and similar marks). It lies behind ordinary
// visuals (layer 0), fits its rectangle to its points when attached (the points' bounding box
// grown by 3 pixels left and right and 7 above and below), takes mouse hits only near its
// segments, and draws antialiased and translucent (opaque and twice as wide when selected).

#include <vector>

#include "panel/CPaintObject.h"

class MultiLine : public CPaintObject {
public:
    static constexpr int kGrowX = 3;
    static constexpr int kGrowY = 7;
    static constexpr int kOpacity = 143;

    MultiLine();
    ~MultiLine() override;

    void SetFirstPoint(int x, int y);
    void AddPoint(int x, int y);
    void SetColour(platform::gfx::COLORREF colour) { colour_ = colour; }
    void SetWidth(int width) { width_ = width; }
    const std::vector<POINT>& Points() const { return points_; }

    int GetLayer() override { return 0; }
    bool ContainsPoint(POINT p) override;
    void Attach() override;
    void Draw(platform::gfx::Canvas& dc) override;

    // Whether (px, py) lies within width / 2 (at least 1) of the segment's line, inside the
    // segment's box grown by as much.
    static bool SegmentHitTest(int x1, int y1, int x2, int y2, int px, int py, int width);
    // The distance from `point` to the infinite line through `start` and `end`.
    static double DistanceToLine(platform::gfx::PointF start, platform::gfx::PointF end,
                                 platform::gfx::PointF point);
    struct Projection {
        platform::gfx::PointF along;  // (v.u / u.u) u
        platform::gfx::PointF rest;   // v - along
        double along_length = 0;
        double rest_length = 0;
    };
    static Projection ProjectVector(platform::gfx::PointF v, platform::gfx::PointF u);

private:
    void fit();

    std::vector<POINT> points_;
    platform::gfx::COLORREF colour_ = 0;
    int width_ = 1;
};
