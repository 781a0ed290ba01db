/*
 * Stores a load figure and paints it as a bar one pixel wide per percent.
 */
#include "panel/CMyCpuLoadWnd.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/SystemColours.h"

using namespace platform::gfx;

void CMyCpuLoadWnd::SetLoad(float percent) {
    // Positive infinity becomes 1000, NaN and negative infinity 0; clamp alone would let NaN
    // through.
    if (!std::isfinite(percent)) percent = std::isinf(percent) && percent > 0 ? 1000.0f : 0.0f;
    percent = std::clamp(percent, 0.0f, 1000.0f);
    if (percent == load_) return;
    load_ = percent;
    Invalidate(false);
}

void CMyCpuLoadWnd::OnPaint(Canvas& dc) {
    dc.FillSolidRect(GetClientRect(), GetSysColor(COLOR_BTNFACE));
    const int end = static_cast<int>(load_);
    // A load of 50 gives red 205 and green 155, with black from x = 51.
    const int red = static_cast<int>(load_ + 155.0f) & 0xFF;
    const int green = static_cast<int>(255.0f - 2.0f * load_) & 0xFF;
    dc.FillSolidRect(RECT{0, 7, end, 15}, RGB(static_cast<unsigned>(red), static_cast<unsigned>(green), 0));
    if (end + 1 < 100) dc.FillSolidRect(RECT{end + 1, 7, 100, 15}, RGB(0, 0, 0));
}
