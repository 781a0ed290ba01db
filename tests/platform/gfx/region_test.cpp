// Regions: one never used holds no drawing-library object until it first holds a pixel, and
// answers every question and operation exactly as a region made empty does.

#include "platform/gfx/Region.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace platform::gfx;

namespace {

// Compares the lists in order, field by field, so the same area cut into different rectangles
// counts as different. The size check comes first because the loop indexes both lists by the
// length of `a`.
bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right ||
            a[i].bottom != b[i].bottom)
            return false;
    return true;
}

}  // namespace

TEST(Region, NeverUsedRegionBehavesAsAnEmptyOne) {
    const RECT a{10, 10, 50, 40};
    const RECT b{30, 20, 80, 60};
    struct step_case {
        const char* what;
        std::function<void(Region&)> steps;
    };
    // Each row runs on both regions. With a and b above, the intersection is {30, 20, 50, 40}, and
    // a minus b leaves an L shape that no single rectangle can describe, so the rectangle lists
    // matter as well as the extents.
    const step_case cases[] = {
        {"nothing", [](Region&) {}},
        {"union", [&](Region& r) { r.Union(a); }},
        {"union, union", [&](Region& r) { r.Union(a), r.Union(b); }},
        {"intersect with a rectangle", [&](Region& r) { r.Intersect(a); }},
        {"intersect with a region", [&](Region& r) { r.Intersect(Region(a)); }},
        {"union, intersect with an unused region", [&](Region& r) { r.Union(a), r.Intersect(Region()); }},
        {"union, intersect with a rectangle", [&](Region& r) { r.Union(a), r.Intersect(b); }},
        {"subtract", [&](Region& r) { r.Subtract(a); }},
        {"union, subtract", [&](Region& r) { r.Union(a), r.Subtract(b); }},
        {"offset", [](Region& r) { r.Offset(5, 7); }},
        {"union, offset", [&](Region& r) { r.Union(a), r.Offset(-5, 7); }},
        {"copied",
         [&](Region& r) {
             Region c(r);
             c.Union(b);
             r = c;
         }},
        {"moved",
         [&](Region& r) {
             Region m;
             m.Union(a);
             r = std::move(m);
         }},
        {"moved from",
         [&](Region& r) {
             r.Union(a);
             Region taken(std::move(r));
             // The moved-from region is assigned a new one before it is used again, so the row
             // ends with b alone.
             r = Region();
             r.Union(b);
         }},
        {"union with an empty rectangle", [](Region& r) { r.Union(RECT{}); }},
    };
    for (const auto& c : cases) {
        Region unused;
        Region empty(RECT{});
        // Building from a rectangle, even an empty one, makes the cairo object. Without this check
        // both regions could be of the unused kind and the comparison would prove nothing.
        ASSERT_NE(empty.native(), nullptr);
        c.steps(unused);
        c.steps(empty);
        EXPECT_EQ(unused.IsEmpty(), empty.IsEmpty()) << c.what;
        EXPECT_EQ(unused.Kind(), empty.Kind()) << c.what;
        EXPECT_TRUE(SameRects(unused.Rects(), empty.Rects())) << c.what;
        const RECT e1 = unused.Extents(), e2 = empty.Extents();
        EXPECT_TRUE(SameRects({e1}, {e2})) << c.what;
        // The last two probes lie outside both rectangles and inside their overlap. Contains is
        // asked about the top-left corner, which belongs to a rectangle, while its right and
        // bottom edges do not.
        for (const RECT& probe : {a, b, RECT{0, 0, 5, 5}, RECT{45, 35, 46, 36}}) {
            EXPECT_EQ(unused.Overlaps(probe), empty.Overlaps(probe)) << c.what;
            EXPECT_EQ(unused.Contains(probe.left, probe.top), empty.Contains(probe.left, probe.top))
                << c.what;
        }
    }
    // A region nobody drew into made no cairo region.
    EXPECT_EQ(Region().native(), nullptr);
}
