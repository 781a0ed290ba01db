/*
 * Shows two arrow halves and turns mouse presses and arrow keys into steps of one. Both kinds of
 * input go through step, which lets SetPos clamp and repaint and then calls OnSpin if the position
 * really changed. pressed_half_ is shared: it is the step's direction on a press and tells OnPaint
 * which half to shade.
 */
#include "platform/window/SpinButton.h"

#include <algorithm>

#include "platform/gfx/SystemColours.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

bool SpinButton::Create(Window& parent, const RECT& rect, int id, std::uint32_t style) {
    return CreateChild(parent, rect, id, style);
}

void SpinButton::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    SetPos(pos_);
}

void SpinButton::SetPos(int pos) {
    // The bounds may come reversed, and std::clamp needs the smaller one first: with SetRange(10,
    // 0), a position of 12 becomes 10.
    pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
    Invalidate();
}

void SpinButton::Enable(bool enabled) {
    enabled_ = enabled;
    Invalidate();
}

void SpinButton::step(int delta) {
    if (!enabled_) return;
    // "Up" moves from the lower bound toward the upper one, whichever is larger.
    const int old = pos_;
    // With bounds 10 and 0, up from 4 gives 3. At a bound SetPos clamps the step away, so OnSpin
    // stays silent.
    SetPos(pos_ + (upper_ >= lower_ ? delta : -delta));
    if (pos_ != old) OnSpin();
}

void SpinButton::OnPaint(gfx::Canvas& dc) {
    const RECT c = GetClientRect();
    const int mid = c.Height() / 2;
    for (int half = 0; half < 2; ++half) {
        RECT r{0, half == 0 ? 0 : mid, c.right, half == 0 ? mid : c.bottom};
        const bool pressed = (half == 0 && pressed_half_ == 1) || (half == 1 && pressed_half_ == -1);
        dc.FillSolidRect(r, gfx::GetSysColor(pressed ? gfx::COLOR_BTNSHADOW : gfx::COLOR_BTNFACE));
        dc.FrameRect(r, gfx::Brush::Solid(gfx::GetSysColor(gfx::COLOR_BTNSHADOW)));
        const gfx::COLORREF ink = gfx::GetSysColor(enabled_ ? gfx::COLOR_BTNTEXT : gfx::COLOR_GRAYTEXT);
        const int cx = c.Width() / 2, cy = (r.top + r.bottom) / 2;
        for (int i = 0; i < 3; ++i) {
            // Rows are 1, 3 and 5 pixels wide; the upper half draws them downwards from the tip,
            // the lower half upwards.
            const int y = half == 0 ? cy - 1 + i : cy + 1 - i;
            dc.FillSolidRect(RECT{cx - i, y, cx + i + 1, y + 1}, ink);
        }
    }
}

void SpinButton::OnLButtonDown(std::uint32_t, int, int y) {
    pressed_half_ = y < GetClientRect().Height() / 2 ? 1 : -1;
    SetCapture();
    step(pressed_half_);
    Invalidate();
}

void SpinButton::OnLButtonUp(std::uint32_t, int, int) {
    pressed_half_ = 0;
    ReleaseCapture();
    Invalidate();
}

void SpinButton::OnKeyDown(std::uint32_t key, std::uint32_t, std::uint32_t) {
    if ((GetStyle() & UDS_ARROWKEYS) == 0) return;
    if (key == VK_UP) step(1);
    if (key == VK_DOWN) step(-1);
}

bool SpinButton::UsesKey(std::uint32_t vk) {
    return (GetStyle() & UDS_ARROWKEYS) != 0 && (vk == VK_UP || vk == VK_DOWN);
}

}  // namespace platform::window
