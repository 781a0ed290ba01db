/*
 * Turns one pointer movement on a knob into a weighted angle and a decision whether it counts as
 * turning.
 */
#include "panel/RotaryDrag.h"

#include <algorithm>
#include <cmath>

RotaryDragStep MeasureRotaryDrag(const platform::gfx::RECT& r, platform::gfx::POINT anchor, int x, int y, int dy) {
    const int hw = (r.right - r.left) / 2, hh = (r.bottom - r.top) / 2;
    const float cx = static_cast<float>(x - hw), cy = static_cast<float>(y - hh);
    // Both points become offsets from the centre, so `r` matters by its size alone. On a 40 x 40
    // knob a pointer 20 right and 20 below gives t = 80 / 80 = 1.
    const float px = static_cast<float>(anchor.x - hw), py = static_cast<float>(anchor.y - hh);
    const int extent = (r.right - r.left) + (r.bottom - r.top);
    const float t = extent > 0
                        ? std::min(2.0f * (std::fabs(cx) + std::fabs(cy)) / static_cast<float>(extent), 1.0f)
                        : 1.0f;
    constexpr float pi = 3.14159265f;
    float a = std::atan2(cy, cx) - std::atan2(py, px);
    // Keeps the shorter way round where atan2 jumps: from 170 to -170 degrees the difference of
    // -340 becomes 20.
    if (a > pi)
        a -= 2.0f * pi;
    else if (a < -pi)
        a += 2.0f * pi;
    RotaryDragStep step;
    step.angle_change = a * t * 20.0f;
    const float g = std::max(1.0f - std::min(std::fabs(cx), 10.0f) / 10.0f, 0.0f);
    step.turning = std::fabs(step.angle_change) > std::fabs(static_cast<float>(dy) * g);
    return step;
}
