#include "platform/window/NativeChildPlacement.h"

namespace platform::window {

namespace {

long long area_of(const RECT& r) {
    return r.IsEmpty() ? 0 : static_cast<long long>(r.Width()) * r.Height();
}

// The largest rectangle of `clip` outside `cover`: the strips of `clip` to the left and right
// of `cover`, above and below it (all of `clip` when they do not meet, nothing when `cover`
// takes it all).
RECT largest_part_outside(const RECT& clip, const RECT& cover) {
    if (gfx::intersect_rects(clip, cover).IsEmpty()) return clip;
    const RECT parts[] = {
        gfx::intersect_rects(clip, RECT{clip.left, clip.top, cover.left, clip.bottom}),
        gfx::intersect_rects(clip, RECT{cover.right, clip.top, clip.right, clip.bottom}),
        gfx::intersect_rects(clip, RECT{clip.left, clip.top, clip.right, cover.top}),
        gfx::intersect_rects(clip, RECT{clip.left, cover.bottom, clip.right, clip.bottom}),
    };
    RECT best{};
    for (const RECT& p : parts)
        if (area_of(p) > area_of(best)) best = p;
    return best;
}

// `clip` less every visible window above `window` in its parent's z-order, or above one of its
// ancestors in theirs (top-level client coordinates).
RECT uncovered(const Window& window, RECT clip) {
    for (const Window* w = &window; w->GetParent() != nullptr && !clip.IsEmpty(); w = w->GetParent()) {
        const std::vector<Window*>& siblings = w->GetParent()->Children();
        bool above = false;
        for (const Window* s : siblings) {
            if (s == w) {
                above = true;
                continue;
            }
            if (above && s->IsVisible()) clip = largest_part_outside(clip, s->VisibleRectInTopLevel());
        }
    }
    return clip;
}

}  // namespace

NativeChildPlacement PlaceNativeChild(const Window& window) {
    NativeChildPlacement place;
    if (!window.Exists()) return place;
    place.origin = window.OriginInTopLevel();
    place.clip = uncovered(window, window.VisibleRectInTopLevel());
    place.shown = !place.clip.IsEmpty();
    if (!place.shown) place.clip = RECT{};
    return place;
}

}  // namespace platform::window
