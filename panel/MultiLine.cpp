/*
 * Collects points, turns them into a rectangle with local coordinates on Attach, then tests hits
 * and draws in those coordinates. SetFirstPoint starts a new line and AddPoint extends it; the
 * points have to be complete before Attach calls fit. ContainsPoint goes through SegmentHitTest
 * and DistanceToLine to ProjectVector, which does the vector arithmetic.
 */
#include "panel/MultiLine.h"

#include <algorithm>
#include <cmath>

using platform::gfx::PointF;

MultiLine::MultiLine() : CPaintObject(nullptr) {
    SetFlag(VF_OWNED, true);
}

MultiLine::~MultiLine() {
    if (TestFlag(VF_ATTACHED)) Invalidate(false);
}

void MultiLine::SetFirstPoint(int x, int y) {
    points_.clear();
    points_.push_back(POINT{x, y});
}

void MultiLine::AddPoint(int x, int y) {
    points_.push_back(POINT{x, y});
}

void MultiLine::fit() {
    if (points_.empty()) return;
    int l = points_[0].x, r = l, t = points_[0].y, b = t;
    for (const POINT& p : points_) {
        l = std::min(l, p.x);
        r = std::max(r, p.x);
        t = std::min(t, p.y);
        b = std::max(b, p.y);
    }
    RECT box{l - kGrowX, t - kGrowY, r + kGrowX, b + kGrowY};
    for (POINT& p : points_) {
        p.x -= box.left;
        p.y -= box.top;
    }
    // The box is still relative to the old rectangle's corner. With rect_ at (0, 0), points (10,
    // 20) and (30, 20) give the box (7, 13, 33, 27) and become (3, 7) and (23, 7). A second fit
    // then finds a box starting at (0, 0) and moves nothing.
    box.Offset(rect_.left, rect_.top);
    SetRect(box);
}

void MultiLine::Attach() {
    fit();
    CPaintObject::Attach();
}

MultiLine::Projection MultiLine::ProjectVector(PointF v, PointF u) {
    Projection p;
    const double uu = u.x * u.x + u.y * u.y;
    // A zero vector u has no direction; k = 0 avoids the division and leaves all of v in rest.
    const double k = uu > 0 ? (v.x * u.x + v.y * u.y) / uu : 0.0;
    p.along = PointF{k * u.x, k * u.y};
    p.rest = PointF{v.x - p.along.x, v.y - p.along.y};
    p.along_length = std::hypot(p.along.x, p.along.y);
    p.rest_length = std::hypot(p.rest.x, p.rest.y);
    return p;
}

double MultiLine::DistanceToLine(PointF start, PointF end, PointF point) {
    const PointF u{end.x - start.x, end.y - start.y};
    const PointF v{point.x - start.x, point.y - start.y};
    if (u.x == 0 && u.y == 0) return std::hypot(v.x, v.y);
    return ProjectVector(v, u).rest_length;
}

bool MultiLine::SegmentHitTest(int x1, int y1, int x2, int y2, int px, int py, int width) {
    // ContainsPoint passes width_ + 2, so a line of width 1 gives 3 / 2 = 1 and one of width 4
    // gives 3.
    const int b = std::max(1, width / 2);
    // The box test ends the hit area near the segment's ends, since DistanceToLine measures to a
    // line without ends.
    if (px < std::min(x1, x2) - b || px > std::max(x1, x2) + b) return false;
    if (py < std::min(y1, y2) - b || py > std::max(y1, y2) + b) return false;
    return DistanceToLine(PointF{double(x1), double(y1)}, PointF{double(x2), double(y2)},
                          PointF{double(px), double(py)}) <= b;
}

bool MultiLine::ContainsPoint(POINT p) {
    if (!GetClientRect().Contains(p.x, p.y)) return false;
    for (std::size_t i = 1; i < points_.size(); ++i)
        if (SegmentHitTest(points_[i - 1].x, points_[i - 1].y, points_[i].x, points_[i].y, p.x, p.y,
                           width_ + 2))
            return true;
    return false;
}

void MultiLine::Draw(platform::gfx::Canvas& dc) {
    if (points_.size() < 2) return;
    const bool selected = IsSelected();
    const double w = selected ? 2.0 * width_ : width_;
    const std::uint8_t alpha = selected ? 255 : kOpacity;
    // One figure from the last point back to the first, as the line was built.
    std::vector<PointF> path;
    path.reserve(points_.size());
    for (auto it = points_.rbegin(); it != points_.rend(); ++it)
        path.push_back(PointF{double(it->x), double(it->y)});
    dc.DrawAntialiasedPolyline(path, colour_, alpha, w);
}
