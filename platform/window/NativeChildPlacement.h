#pragma once
// NativeChildPlacement: where a backend's native child window (a hosted plug-in's editor)
// belongs over one of our windows. Our windows are composited into one image, so a native
// window would sit on top of anything we draw: it is clipped to the part of its window that
// its ancestors let show (scrolled out of a scrolling window: not shown), less the windows
// later in the z-order that overlap it (a scrolling window's bars; a dialog's cover over the
// editor takes it all). Where such a window sits inside it rather than at an edge, the largest
// rectangle beside it is shown.
// GUI thread only.

#include "platform/window/Window.h"

namespace platform::window {

struct NativeChildPlacement {
    bool shown = false;
    RECT clip;     // the visible part, in top-level client coordinates
    POINT origin;  // the window's client origin, in top-level client coordinates

    bool operator==(const NativeChildPlacement&) const = default;
};

NativeChildPlacement PlaceNativeChild(const Window& window);

}  // namespace platform::window
