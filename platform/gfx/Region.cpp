#include "platform/gfx/Region.h"

#include <cairo.h>

#include <utility>

namespace platform::gfx {
namespace {

cairo_rectangle_int_t to_cairo(const RECT& r) {
    if (r.IsEmpty()) return cairo_rectangle_int_t{0, 0, 0, 0};
    return cairo_rectangle_int_t{r.left, r.top, r.Width(), r.Height()};
}

}  // namespace

Region::Region() : region_(cairo_region_create()) {}

Region::Region(const RECT& r) {
    const cairo_rectangle_int_t c = to_cairo(r);
    region_ = cairo_region_create_rectangle(&c);
}

Region::Region(const Region& other) : region_(cairo_region_copy(other.region_)) {}

Region& Region::operator=(const Region& other) {
    if (this != &other) {
        cairo_region_t* copy = cairo_region_copy(other.region_);
        cairo_region_destroy(region_);
        region_ = copy;
    }
    return *this;
}

Region::Region(Region&& other) noexcept : region_(std::exchange(other.region_, cairo_region_create())) {}

Region& Region::operator=(Region&& other) noexcept {
    std::swap(region_, other.region_);
    return *this;
}

Region::~Region() {
    cairo_region_destroy(region_);
}

void Region::Intersect(const Region& other) {
    cairo_region_intersect(region_, other.region_);
}

void Region::Intersect(const RECT& r) {
    const cairo_rectangle_int_t c = to_cairo(r);
    cairo_region_intersect_rectangle(region_, &c);
}

void Region::Union(const RECT& r) {
    const cairo_rectangle_int_t c = to_cairo(r);
    cairo_region_union_rectangle(region_, &c);
}

void Region::Subtract(const RECT& r) {
    const cairo_rectangle_int_t c = to_cairo(r);
    cairo_region_subtract_rectangle(region_, &c);
}

void Region::Offset(int dx, int dy) {
    cairo_region_translate(region_, dx, dy);
}

bool Region::IsEmpty() const {
    return cairo_region_is_empty(region_);
}

bool Region::Contains(int x, int y) const {
    return cairo_region_contains_point(region_, x, y);
}

bool Region::Overlaps(const RECT& r) const {
    if (r.IsEmpty()) return false;
    const cairo_rectangle_int_t c = to_cairo(r);
    return cairo_region_contains_rectangle(region_, &c) != CAIRO_REGION_OVERLAP_OUT;
}

RECT Region::Extents() const {
    if (IsEmpty()) return RECT{};
    cairo_rectangle_int_t c;
    cairo_region_get_extents(region_, &c);
    return RECT{c.x, c.y, c.x + c.width, c.y + c.height};
}

std::vector<RECT> Region::Rects() const {
    std::vector<RECT> out;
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
    const int n = cairo_region_num_rectangles(region_);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace platform::gfx
