// The pointer motion of a drag around a rotary knob's centre.
#pragma once

#include "platform/gfx/GfxTypes.h"

// One step of a drag from `anchor` to (x, y) on a knob filling `r` (both in the knob's own
// coordinates), `dy` pixels down.
struct RotaryDragStep {
    // The turn around the centre, weighted by the pointer's distance from it (20 per radian at
    // the knob's rim).
    float angle_change = 0.0f;
    // True when the turn outweighs the vertical movement, which counts fully on the vertical
    // centre line and not at all ten pixels aside.
    bool turning = false;
};

RotaryDragStep MeasureRotaryDrag(const platform::gfx::RECT& r, platform::gfx::POINT anchor, int x, int y, int dy);
