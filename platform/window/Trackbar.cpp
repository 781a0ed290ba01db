/*
 * Maps a value range onto a vertical channel and back, and draws the channel, ticks and thumb from
 * that mapping. Mouse, wheel and key handlers work out a target and pass it to user_move, which
 * clamps, repaints and reports through OnScroll. SetRange and SetPos change the position without
 * that report. A drag lasts from a press on the thumb to the release, and needs the capture
 * throughout.
 */
#include "platform/window/Trackbar.h"

#include <algorithm>

#include "platform/gfx/SystemColours.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

bool Trackbar::Create(Window& parent, const RECT& rect, int id, std::uint32_t style) {
    return CreateChild(parent, rect, id, style);
}

void Trackbar::SetRange(int minimum, int maximum, bool redraw) {
    min_ = minimum;
    // A maximum below the minimum is raised to it, which keeps the std::clamp calls valid:
    // SetRange(5, 2) leaves the single position 5.
    max_ = std::max(minimum, maximum);
    pos_ = std::clamp(pos_, min_, max_);
    if (redraw) Invalidate();
}

void Trackbar::SetTicFreq(int frequency) {
    // A frequency of 0 would keep the tick loop in OnPaint from advancing.
    tic_ = std::max(1, frequency);
    Invalidate();
}

void Trackbar::SetPos(int pos, bool redraw) {
    pos_ = std::clamp(pos, min_, max_);
    if (redraw) Invalidate();
}

int Trackbar::YFromPos(int pos) const {
    // Half a thumb and 2 pixels stay free at each end, so the thumb fits at both extremes. With a
    // height of 114 the channel runs from 7 to 107, and position 25 of 0..100 lies at 32. PosFromY
    // must use the same ends.
    const int top = kThumbHeight / 2 + 2, bottom = GetClientRect().Height() - kThumbHeight / 2 - 2;
    if (max_ == min_ || bottom <= top) return top;
    return top + static_cast<int>(static_cast<long long>(pos - min_) * (bottom - top) / (max_ - min_));
}

int Trackbar::PosFromY(int y) const {
    const int top = kThumbHeight / 2 + 2, bottom = GetClientRect().Height() - kThumbHeight / 2 - 2;
    if (max_ == min_ || bottom <= top) return min_;
    const long long span = bottom - top;
    // Adding half a span before dividing rounds to the nearest position. With a span of 100 and a
    // range of 0..10, 14 pixels below the top gives 380 / 200 = 1 and 15 pixels gives 400 / 200 =
    // 2. The product is 64-bit so that a wide range does not overflow it.
    const long long v =
        min_ +
        ((static_cast<long long>(std::clamp(y, top, bottom) - top) * (max_ - min_) * 2 + span) / (2 * span));
    return static_cast<int>(v);
}

// The comparison follows the clamp, so pushing against an end neither repaints nor calls OnScroll.
void Trackbar::user_move(int pos) {
    pos = std::clamp(pos, min_, max_);
    if (pos == pos_) return;
    pos_ = pos;
    Invalidate();
    OnScroll();
}

void Trackbar::OnPaint(gfx::Canvas& dc) {
    const RECT c = GetClientRect();
    dc.FillSolidRect(c, gfx::GetSysColor(gfx::COLOR_BTNFACE));
    const int cx = c.Width() / 2;
    const int top = YFromPos(min_), bottom = YFromPos(max_);
    // The channel, sunken.
    dc.FillSolidRect(RECT{cx - 2, top - 2, cx + 2, bottom + 2}, gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
    // Each fill leaves an edge of the one before: shadow at the left and top, highlight at the
    // right and bottom.
    dc.FillSolidRect(RECT{cx - 1, top - 1, cx + 2, bottom + 2}, gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT));
    dc.FillSolidRect(RECT{cx - 1, top - 1, cx + 1, bottom + 1}, gfx::GetSysColor(gfx::COLOR_3DDKSHADOW));
    if ((GetStyle() & TBS_AUTOTICKS) != 0 && max_ > min_) {
        for (int p = min_; p <= max_; p += tic_) {
            const int y = YFromPos(p);
            dc.FillSolidRect(RECT{c.right - 5, y, c.right - 1, y + 1}, gfx::GetSysColor(gfx::COLOR_BTNTEXT));
        }
    }
    // The thumb.
    const int y = YFromPos(pos_);
    RECT thumb{cx - 9, y - kThumbHeight / 2, cx + 9, y + kThumbHeight / 2};
    dc.FillSolidRect(thumb, gfx::GetSysColor(gfx::COLOR_BTNFACE));
    dc.FrameRect(thumb, gfx::Brush::Solid(gfx::GetSysColor(gfx::COLOR_3DDKSHADOW)));
    dc.FillSolidRect(RECT{thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.top + 2},
                     gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT));
    if (HasFocus())
        dc.FillSolidRect(RECT{thumb.left + 3, y, thumb.right - 3, y + 1},
                         gfx::GetSysColor(gfx::COLOR_HIGHLIGHT));
}

void Trackbar::OnLButtonDown(std::uint32_t, int x, int y) {
    (void)x;
    if (!HasFocus()) SetFocus();
    const int thumb_y = YFromPos(pos_);
    if (std::abs(y - thumb_y) <= kThumbHeight / 2) {
        dragging_ = true;
        // Keeping the grip point stops the thumb from jumping under the pointer: with the thumb at
        // 32 and a press at 35, a move to 45 looks up y 42.
        grab_offset_ = y - thumb_y;
        SetCapture();
        return;
    }
    // A fifth of a range shorter than 5 is 0 in integer division, so a page is at least 1.
    const int page = std::max(1, (max_ - min_) / 5);
    user_move(y < thumb_y ? pos_ - page : pos_ + page);
}

void Trackbar::OnMouseMove(std::uint32_t, int, int y) {
    // dragging_ alone is not enough: if another window has taken the capture, moves no longer
    // shift the thumb.
    if (dragging_ && HasCapture()) user_move(PosFromY(y - grab_offset_));
}

void Trackbar::OnLButtonUp(std::uint32_t, int, int) {
    dragging_ = false;
    ReleaseCapture();
}

// A positive delta steps toward the minimum, which is at the top, by one whatever its size. Unlike
// the base handler, this one does not hand the turn to the parent.
void Trackbar::OnMouseWheel(std::uint32_t, int delta, int x, int y) {
    // Only over the slider: the focused window gets the wheel wherever the pointer is.
    if (GetClientRect().Contains(x, y)) user_move(pos_ + (delta > 0 ? -1 : 1));
}

void Trackbar::OnKeyDown(std::uint32_t key, std::uint32_t, std::uint32_t) {
    const int page = std::max(1, (max_ - min_) / 5);
    switch (key) {
        case VK_UP:
            user_move(pos_ - 1);
            break;
        case VK_DOWN:
            user_move(pos_ + 1);
            break;
        case VK_PRIOR:
            user_move(pos_ - page);
            break;
        case VK_NEXT:
            user_move(pos_ + page);
            break;
        case VK_HOME:
            user_move(min_);
            break;
        case VK_END:
            user_move(max_);
            break;
        default:
            break;
    }
}

// These are the keys OnKeyDown handles; the two lists must stay in step.
bool Trackbar::UsesKey(std::uint32_t vk) {
    return vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_HOME || vk == VK_END;
}

// OnPaint draws a line across the thumb while focused, so a change of focus needs a repaint.
void Trackbar::OnSetFocus(Window*) {
    Invalidate();
}
// A drag goes on without the focus: the capture carries it.
void Trackbar::OnKillFocus(Window*) {
    Invalidate();
}

}  // namespace platform::window
