#pragma once
// A clip region: a set of pixels made of rectangles (cairo's region underneath), in the
// coordinates of whoever holds it. Copyable; each copy owns its own region.

#include <vector>

#include "platform/gfx/GfxTypes.h"

typedef struct _cairo_region cairo_region_t;

namespace platform::gfx {

class Region {
public:
    Region();  // empty
    explicit Region(const RECT& r);
    Region(const Region& other);
    Region& operator=(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(Region&& other) noexcept;
    ~Region();

    void Intersect(const Region& other);
    void Intersect(const RECT& r);
    void Union(const RECT& r);
    void Subtract(const RECT& r);
    void Offset(int dx, int dy);

    bool IsEmpty() const;
    bool Contains(int x, int y) const;
    // True when any pixel of `r` lies in the region.
    bool Overlaps(const RECT& r) const;
    // The bounding box (all zero when empty).
    RECT Extents() const;
    // The rectangles that make the region, top to bottom, left to right.
    std::vector<RECT> Rects() const;
    // SIMPLEREGION, COMPLEXREGION or NULLREGION.
    int Kind() const;

    // Null for a region that has never held a pixel.
    cairo_region_t* native() const { return region_; }

private:
    cairo_region_t* region_;
};

}  // namespace platform::gfx
