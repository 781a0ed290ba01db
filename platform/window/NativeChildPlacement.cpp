#include "platform/window/NativeChildPlacement.h"

namespace platform::window {

namespace {

bool overlaps(const RECT& a, const RECT& b) {
    return !gfx::intersect_rects(a, b).IsEmpty();
}

// Whether a visible window above `w` in its parent's z-order, or above one of its ancestors in
// theirs, meets `area` (top-level client coordinates).
bool covered(const Window& window, const RECT& area) {
    for (const Window* w = &window; w->GetParent() != nullptr; w = w->GetParent()) {
        const std::vector<Window*>& siblings = w->GetParent()->Children();
        bool above = false;
        for (const Window* s : siblings) {
            if (s == w) {
                above = true;
                continue;
            }
            if (above && s->IsVisible() && overlaps(s->VisibleRectInTopLevel(), area)) return true;
        }
    }
    return false;
}

}  // namespace

NativeChildPlacement PlaceNativeChild(const Window& window) {
    NativeChildPlacement place;
    if (!window.Exists()) return place;
    place.origin = window.OriginInTopLevel();
    place.clip = window.VisibleRectInTopLevel();
    place.shown = !place.clip.IsEmpty() && !covered(window, place.clip);
    if (!place.shown) place.clip = RECT{};
    return place;
}

}  // namespace platform::window
