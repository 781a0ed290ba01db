/*
 * Wraps an owned cairo region whose pointer may be null. Null and a cairo region without
 * rectangles both mean empty, so each operation handles null itself and passes cairo only real
 * regions. RECT edges become origin and size on the way in and edges again on the way out.
 */
#include "platform/gfx/Region.h"

#include <cairo.h>

#include <utility>

namespace platform::gfx {
namespace {

cairo_rectangle_int_t to_cairo(const RECT& r) {
    // All empty rectangles become the same zero-size one, so no odd width or height from them
    // reaches cairo.
    if (r.IsEmpty()) return cairo_rectangle_int_t{0, 0, 0, 0};
    return cairo_rectangle_int_t{r.left, r.top, r.Width(), r.Height()};
}

}  // namespace

// A region that has never held a pixel has no cairo region (null): windows and views made
// when a plug-in is created, before any editor draws, then need nothing of the drawing
// library, which is loaded when it is first used.
Region::Region() : region_(nullptr) {}

Region::Region(const RECT& r) {
    const cairo_rectangle_int_t c = to_cairo(r);
    region_ = cairo_region_create_rectangle(&c);
}

Region::Region(const Region& other) : region_(other.region_ ? cairo_region_copy(other.region_) : nullptr) {}

Region& Region::operator=(const Region& other) {
    if (this != &other) {
        // The copy is made before the old region is destroyed; self-assignment skips both.
        cairo_region_t* copy = other.region_ ? cairo_region_copy(other.region_) : nullptr;
        if (region_) cairo_region_destroy(region_);
        region_ = copy;
    }
    return *this;
}

Region::Region(Region&& other) noexcept : region_(std::exchange(other.region_, nullptr)) {}

Region& Region::operator=(Region&& other) noexcept {
    // The old region moves into `other`, whose destructor releases it; moving onto itself changes
    // nothing.
    std::swap(region_, other.region_);
    return *this;
}

Region::~Region() {
    if (region_) cairo_region_destroy(region_);
}

void Region::Intersect(const Region& other) {
    if (!region_) return;
    // Intersecting with an empty region leaves nothing, so this one returns to the null state.
    if (!other.region_) {
        cairo_region_destroy(region_);
        region_ = nullptr;
        return;
    }
    cairo_region_intersect(region_, other.region_);
}

void Region::Intersect(const RECT& r) {
    if (!region_) return;
    const cairo_rectangle_int_t c = to_cairo(r);
    cairo_region_intersect_rectangle(region_, &c);
}

void Region::Union(const RECT& r) {
    const cairo_rectangle_int_t c = to_cairo(r);
    // The first rectangle creates the region; an empty `r` gives a non-null region that IsEmpty
    // still reports as empty.
    if (!region_) {
        region_ = cairo_region_create_rectangle(&c);
        return;
    }
    cairo_region_union_rectangle(region_, &c);
}

void Region::Subtract(const RECT& r) {
    if (!region_) return;
    const cairo_rectangle_int_t c = to_cairo(r);
    cairo_region_subtract_rectangle(region_, &c);
}

void Region::Offset(int dx, int dy) {
    if (region_) cairo_region_translate(region_, dx, dy);
}

bool Region::IsEmpty() const {
    return !region_ || cairo_region_is_empty(region_);
}

bool Region::Contains(int x, int y) const {
    return region_ && cairo_region_contains_point(region_, x, y);
}

bool Region::Overlaps(const RECT& r) const {
    if (r.IsEmpty() || !region_) return false;
    const cairo_rectangle_int_t c = to_cairo(r);
    // Both full and partial cover count as overlap; only OUT means no shared pixel.
    return cairo_region_contains_rectangle(region_, &c) != CAIRO_REGION_OVERLAP_OUT;
}

RECT Region::Extents() const {
    if (IsEmpty()) return RECT{};
    cairo_rectangle_int_t c;
    cairo_region_get_extents(region_, &c);
    // Right and bottom are exclusive: origin (10, 20) with size 20 x 30 gives {10, 20, 30, 50}.
    return RECT{c.x, c.y, c.x + c.width, c.y + c.height};
}

std::vector<RECT> Region::Rects() const {
    std::vector<RECT> out;
    if (!region_) return out;
    const int n = cairo_region_num_rectangles(region_);
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(region_, i, &c);
        out.push_back(RECT{c.x, c.y, c.x + c.width, c.y + c.height});
    }
    return out;
}

int Region::Kind() const {
    // Counts rectangles, not separate areas: a 10 x 10 square with a 5 x 5 corner subtracted is
    // one shape but two rectangles, hence COMPLEXREGION.
    const int n = region_ ? cairo_region_num_rectangles(region_) : 0;
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace platform::gfx
