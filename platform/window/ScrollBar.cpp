/*
 * Draws a scroll bar and turns mouse presses and drags into SB_ codes for a listener. The mouse
 * handlers only report: position_ stays put until SetPosition() or SetRange() changes it, so the
 * thumb follows a drag only if the listener answers with SetPosition(). Painting and hit testing
 * compute arrows and thumb from the same functions, which keeps what is drawn and what is clicked
 * in step.
 */
#include "platform/window/ScrollBar.h"

#include <algorithm>

#include "platform/gfx/SystemColours.h"

namespace platform::window {

void ScrollBar::SetRange(int maximum, int page) {
    maximum_ = std::max(0, maximum);
    // Positions 0 to maximum_ make maximum_ + 1 steps, hence the upper bound. The position is
    // clamped last, because GetLimit() depends on both values set here.
    page_ = std::clamp(page, 0, maximum_ + 1);
    position_ = std::clamp(position_, 0, GetLimit());
    Invalidate();
}

void ScrollBar::SetPosition(int position) {
    const int p = std::clamp(position, 0, GetLimit());
    if (p == position_) return;
    position_ = p;
    Invalidate();
}

int ScrollBar::GetLimit() const {
    // The last position still shows a full page: maximum 99 with page 10 gives 90, showing 90 to
    // 99. Without a page the limit is the maximum itself.
    return page_ > 0 ? std::max(0, maximum_ - (page_ - 1)) : maximum_;
}

int ScrollBar::length() const {
    return vertical_ ? GetClientRect().Height() : GetClientRect().Width();
}

int ScrollBar::thickness() const {
    const int across = vertical_ ? GetClientRect().Width() : GetClientRect().Height();
    // Arrows stay square unless the bar is too short for two of them.
    return std::max(0, std::min(across, length() / 2));
}

int ScrollBar::ThumbLength() const {
    const int track = track_length();
    if (track <= 0) return 0;
    // With track 200, maximum 99 and page 10 the thumb is 200 * 10 / 100 = 20 long; page 1 would
    // give 2 and is raised to 8. The lower bound is itself capped by the track, since std::clamp
    // needs its bounds in order. The product is widened to avoid overflow.
    const int range = maximum_ + 1;
    const int proportional =
        page_ > 0 ? static_cast<int>(static_cast<long long>(track) * page_ / range) : thickness();
    return std::clamp(proportional, std::min(track, 8), track);
}

int ScrollBar::ThumbStart() const {
    const int free = track_length() - ThumbLength();
    const int limit = GetLimit();
    // With 180 free pixels, limit 90 and position 45 the offset is 90; arrows of 16 put the thumb
    // at 106.
    const int offset = limit > 0 ? static_cast<int>(static_cast<long long>(free) * position_ / limit) : 0;
    return thickness() + std::max(0, offset);
}

// The inverse of ThumbStart(), rounded to the nearest position by adding half the divisor. With
// the same numbers, a thumb dragged to 107 is 91 along: (91 * 90 + 90) / 180 = 46.
int ScrollBar::position_at(int thumb_start) const {
    const int free = track_length() - ThumbLength();
    if (free <= 0) return 0;
    const int along = std::clamp(thumb_start - thickness(), 0, free);
    return static_cast<int>((static_cast<long long>(along) * GetLimit() + free / 2) / free);
}

void ScrollBar::send(int code, int position) {
    if (listener_) listener_(code, position);
}

void ScrollBar::OnLButtonDown(std::uint32_t, int x, int y) {
    const int along = vertical_ ? y : x;
    const int t = thickness();
    if (along < t) {
        send(SB_LINEUP, position_);
    } else if (along >= length() - t) {
        send(SB_LINEDOWN, position_);
    } else if (along < ThumbStart()) {
        send(SB_PAGEUP, position_);
    } else if (along >= ThumbStart() + ThumbLength()) {
        send(SB_PAGEDOWN, position_);
    } else {
        dragging_ = true;
        // Remembers where inside the thumb it was gripped, so it does not jump to the pointer:
        // pressed at 110 with the thumb at 106, the grip is 4, and moving to 130 asks for a thumb
        // at 126.
        drag_grip_ = along - ThumbStart();
        SetCapture();
    }
}

void ScrollBar::OnMouseMove(std::uint32_t, int x, int y) {
    if (!dragging_) return;
    send(SB_THUMBTRACK, position_at((vertical_ ? y : x) - drag_grip_));
}

void ScrollBar::OnLButtonUp(std::uint32_t, int x, int y) {
    if (dragging_) {
        // Cleared before the capture is released, so anything that call sets off finds the drag
        // already over.
        dragging_ = false;
        ReleaseCapture();
        send(SB_THUMBPOSITION, position_at((vertical_ ? y : x) - drag_grip_));
    }
    // Sent after every release, drag or not. position_ is read only now, so it includes a change
    // the listener made on SB_THUMBPOSITION.
    send(SB_ENDSCROLL, position_);
}

void ScrollBar::OnPaint(gfx::Canvas& dc) {
    using namespace gfx;
    const RECT c = GetClientRect();
    const int t = thickness(), len = length();
    // Dark, to sit quietly beside a panel's controls.
    const COLORREF face = kFace, shadow = RGB(44, 46, 52), light = RGB(122, 126, 136), dark = RGB(26, 27, 31);
    // Track.
    dc.FillSolidRect(c, kTrack);
    // Turns a span along the bar into a rectangle, so the code below serves both orientations.
    auto along_rect = [&](int from, int to) {
        return vertical_ ? RECT{c.left, from, c.right, to} : RECT{from, c.top, to, c.bottom};
    };
    auto button = [&](const RECT& r) {
        dc.FillSolidRect(r, face);
        dc.FillSolidRect(RECT{r.left, r.top, r.right, r.top + 1}, light);
        dc.FillSolidRect(RECT{r.left, r.top, r.left + 1, r.bottom}, light);
        dc.FillSolidRect(RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
        dc.FillSolidRect(RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
        dc.FillSolidRect(RECT{r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, shadow);
        dc.FillSolidRect(RECT{r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, shadow);
    };
    // Arrows: a small triangle in the middle of each end button.
    auto arrow = [&](const RECT& r, bool towards_start) {
        button(r);
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2, s = std::max(2, t / 4);
        Brush old_brush = dc.SelectBrush(Brush::Solid(RGB(222, 226, 234)));
        Pen old_pen = dc.SelectPen(Pen{PS_NULL, 1, 0});
        POINT p[3];
        if (vertical_) {
            const int tip = towards_start ? cy - s / 2 - 1 : cy + s / 2 + 1,
                      base = towards_start ? tip + s : tip - s;
            p[0] = POINT{cx, tip};
            p[1] = POINT{cx - s, base};
            p[2] = POINT{cx + s + 1, base};
        } else {
            const int tip = towards_start ? cx - s / 2 - 1 : cx + s / 2 + 1,
                      base = towards_start ? tip + s : tip - s;
            p[0] = POINT{tip, cy};
            p[1] = POINT{base, cy - s};
            p[2] = POINT{base, cy + s + 1};
        }
        dc.Polygon(p);
        dc.SelectPen(old_pen);
        dc.SelectBrush(old_brush);
    };
    // A bar too small for arrows shows only its track.
    if (t <= 0) return;
    arrow(along_rect(0, t), true);
    arrow(along_rect(len - t, len), false);
    // With nothing to scroll, no thumb is drawn.
    if (ThumbLength() > 0 && GetLimit() > 0) button(along_rect(ThumbStart(), ThumbStart() + ThumbLength()));
}

}  // namespace platform::window
