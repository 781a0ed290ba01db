/*
 * Keeps a scroll position for one child visual and turns bar, key, wheel and drag input into
 * changes of it. OnScroll and wheel clamp a step to the bar's limits and hand the result to
 * SetScrollPosition, which stores it, moves the bars and tells the child. UpdateScrollBars derives
 * the bars and the visible area from the window's rectangle and the content size, so it has to run
 * again when either changes. The child keeps its full size at the origin; painting and mouse
 * handling add or subtract the position.
 */
#include "panel/ScrollDecorator.h"

#include <algorithm>

#include "platform/gfx/SystemColours.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

using platform::gfx::GetSystemMetrics;
using platform::gfx::SM_CXVSCROLL;
using platform::gfx::SM_CYHSCROLL;
namespace pw = platform::window;

namespace {

int vertical_bar_width() {
    return GetSystemMetrics(SM_CXVSCROLL);
}
int horizontal_bar_height() {
    return GetSystemMetrics(SM_CYHSCROLL);
}

// The largest view size of the application.
constexpr int kLargestView = 1000;

// y goes into the upper 16 bits and x into the lower: (3, 2) becomes 0x00020003. Only the low 16
// bits of each survive, so the mask keeps a large or negative x out of y's half.
std::int32_t pack_point(POINT p) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(p.y) << 16) |
                                     (static_cast<std::uint32_t>(p.x) & 0xFFFFu));
}

}  // namespace

ScrollDecorator::ScrollDecorator(int size_mode) : size_mode_(size_mode) {
    SetFlag(VF_STRETCH_COLUMN | VF_OWNED | VF_STRETCH_ROW, true);
    horizontal_bar_.SetListener([this](int code, int pos) { OnScroll(0, code, pos); });
    vertical_bar_.SetListener([this](int code, int pos) { OnScroll(1, code, pos); });
}

ScrollDecorator::~ScrollDecorator() {
    DeleteOwnedChildren();
    Window::Destroy();
}

// The order of the tests decides: mode 1, a missing child and a negative mode answer before the
// content measure is asked, so a measure has no effect there.
SIZE ScrollDecorator::content_size() {
    if (size_mode_ == 1) return SIZE{visible_.Width(), visible_.Height()};
    if (child_ == nullptr) return SIZE{0, 0};
    if (size_mode_ < 0) return child_->GetCachedSize();
    if (content_measure_) return content_measure_();
    SIZE extent = child_->ChildrenExtent();
    // Mode 3 also scrolls a child that is one piece (a plug-in's editor, a table).
    if (size_mode_ == 3) {
        const SIZE own = child_->GetCachedSize();
        extent.cx = std::max(extent.cx, own.cx);
        extent.cy = std::max(extent.cy, own.cy);
    }
    return extent;
}

// The caller's limits are ignored. The child is laid out in a space of 20000 x 20000, so that it
// can ask for more than a window shows. Outside mode 3 the answer is just the room the two bars
// need.
SIZE ScrollDecorator::CalcLayout(int, int) {
    SIZE c = child_ != nullptr ? child_->CalcLayout(20000, 20000) : SIZE{0, 0};
    int w = vertical_bar_width(), h = horizontal_bar_height();
    if (size_mode_ == 3 && (largest_.cx > 0 || largest_.cy > 0)) {
        // Within the largest size, bars included: a bar that one side needs takes room from
        // the other, which may then need its bar too.
        const int most_w = largest_.cx > 0 ? std::min(largest_.cx, kLargestView) : kLargestView;
        const int most_h = largest_.cy > 0 ? std::min(largest_.cy, kLargestView) : kLargestView;
        // Example with bars 17 thick, largest size 300 x 200 and content 290 x 250: the height is
        // too much, so `down` is on; 290 + 17 exceeds 300, so `across` comes on too, and the
        // answer is 300 x 200.
        bool across = c.cx > most_w, down = c.cy > most_h;
        if (across && !down) down = c.cy + horizontal_bar_height() > most_h;
        if (down && !across) across = c.cx + vertical_bar_width() > most_w;
        w = std::min(c.cx + (down ? vertical_bar_width() : 0), most_w);
        h = std::min(c.cy + (across ? horizontal_bar_height() : 0), most_h);
    } else if (size_mode_ == 3) {
        // Without a largest size a side is cut at 1000, and the bar this calls for is added on the
        // other side: 1200 x 500 with bars 17 thick gives 1000 x 517.
        w = std::min(c.cx, kLargestView);
        h = std::min(c.cy, kLargestView);
        if (w < c.cx) h += horizontal_bar_height();
        if (h < c.cy) w += vertical_bar_width();
    }
    cached_width_ = w;
    cached_height_ = h;
    return SIZE{w, h};
}

// The child gets its whole cached size, not the window's. UpdateScrollBars comes last because it
// measures the content and reads the rectangle that CWndOb::SetRect has just been given.
void ScrollDecorator::SetRect(const RECT& rect) {
    if (child_ != nullptr) {
        SIZE s = child_->GetCachedSize();
        child_->SetRect(RECT{0, 0, s.cx, s.cy});
    }
    CWndOb::SetRect(rect);
    UpdateScrollBars();
}

// The windows are made once, and only under a host that has a window itself. The bars and the
// corner start without WS_VISIBLE; place_bars shows them when they are needed.
void ScrollDecorator::Attach() {
    if (!Exists()) {
        CWndOb* host = FindHostWndOb();
        pw::Window* parent = host != nullptr ? host->GetWnd() : nullptr;
        if (parent != nullptr) {
            CreateChild(*parent, GetRectInHost(), 1, pw::WS_VISIBLE);
            horizontal_bar_.CreateChild(*this, RECT{}, 2, 0);
            vertical_bar_.CreateChild(*this, RECT{}, 3, 0);
            corner_.CreateChild(*this, RECT{}, 4, 0);
        }
    }
    CVisualOb::Attach();
    UpdateScrollBars();
}

void ScrollDecorator::Detach() {
    if (autoscroll_running_) KillTimer(kAutoScrollTimer);
    autoscroll_running_ = false;
    CWndOb::Detach();
}

// Each bar stops short of the corner when the other is on. In a 200 x 100 window with both bars 17
// thick, the horizontal one spans x 0 to 183, the vertical one y 0 to 83, and the corner fills the
// rest.
void ScrollDecorator::place_bars() {
    if (!Exists()) return;
    const RECT w = pw::Window::GetClientRect();
    const int vw = vertical_bar_width(), hh = horizontal_bar_height();
    horizontal_bar_.SetWindowPos(RECT{0, w.bottom - hh, w.right - (vertical_on_ ? vw : 0), w.bottom});
    vertical_bar_.SetWindowPos(RECT{w.right - vw, 0, w.right, w.bottom - (horizontal_on_ ? hh : 0)});
    corner_.SetWindowPos(RECT{w.right - vw, w.bottom - hh, w.right, w.bottom});
    horizontal_bar_.Show(horizontal_on_);
    vertical_bar_.Show(vertical_on_);
    corner_.Show(horizontal_on_ && vertical_on_);
    // Widgets' windows made later must not cover the bars.
    horizontal_bar_.BringToTop();
    vertical_bar_.BringToTop();
    corner_.BringToTop();
}

void ScrollDecorator::Corner::OnPaint(platform::gfx::Canvas& dc) {
    dc.FillSolidRect(GetClientRect(), pw::ScrollBar::kTrack);
}

void ScrollDecorator::UpdateScrollBars() {
    const int w = CVisualOb::rect_.Width(), h = CVisualOb::rect_.Height();
    visible_ = RECT{0, 0, w, h};
    const SIZE c = content_size();
    const int vw = vertical_bar_width(), hh = horizontal_bar_height();
    // A bar is on when the content does not fit beside the other bar (when that one is on).
    bool h_on = c.cx > w, v_on = c.cy > h;
    // One bar can force the other. In a 100 x 100 window with bars 17 thick, content of 90 x 120
    // needs the vertical bar; that leaves 83 across for 90, so the horizontal bar comes on as
    // well.
    for (int pass = 0; pass < 2; ++pass) {
        if (h_on) v_on = c.cy > h - hh;
        if (v_on) h_on = c.cx > w - vw;
    }
    // A scrolled axis keeps its bar even if the content now fits: OnScroll and wheel ignore a bar
    // that is off, so there would be no way back to 0.
    if (position_.x != 0) h_on = true;
    if (position_.y != 0) v_on = true;
    horizontal_on_ = h_on;
    vertical_on_ = v_on;
    if (horizontal_on_) visible_.bottom -= hh;
    if (vertical_on_) visible_.right -= vw;
    // ex and ey are the pixels that do not fit. The range is a quarter longer than that, and the
    // same quarter is the second argument: 200 hidden pixels give 250 and 50.
    const int ex = std::max(0, c.cx - visible_.Width()), ey = std::max(0, c.cy - visible_.Height());
    horizontal_bar_.SetRange(horizontal_on_ ? ex + ex / 4 : 0, horizontal_on_ ? ex / 4 : 0);
    vertical_bar_.SetRange(vertical_on_ ? ey + ey / 4 : 0, vertical_on_ ? ey / 4 : 0);
    place_bars();
    SetScrollPosition(std::max(0, position_.x), std::max(0, position_.y));
}

// Does not limit x and y; that is left to the callers. Before the window exists the position is
// only stored and passed to the bars.
void ScrollDecorator::SetScrollPosition(int x, int y) {
    const POINT old = position_;
    position_ = POINT{x, y};
    horizontal_bar_.SetPosition(x);
    vertical_bar_.SetPosition(y);
    if (child_ == nullptr || old == position_ || !Exists()) return;
    // The content and its child windows move by the change.
    Invalidate(false);
    // The content moves against the scroll: going from y 0 to 30 passes -30.
    child_->OnParentMoved(old.x - x, old.y - y);
    // Runs during an auto-scroll step only: GetDragScrollOffset clears the flag after its OnScroll
    // calls, not before them.
    if (autoscroll_pending_ && GetScreen() != nullptr) GetScreen()->Update();
    child_->OnNotify(nullptr, 13, pack_point(position_));
}

void ScrollDecorator::OnScroll(int bar, int code, int thumb_position) {
    pw::ScrollBar& b = bar == 0 ? horizontal_bar_ : vertical_bar_;
    if (!(bar == 0 ? horizontal_on_ : vertical_on_)) return;
    const int limit = b.GetLimit();
    const int p = bar == 0 ? position_.x : position_.y;
    const int m = b.GetMaximum();
    int d = 0;
    // Each code becomes a signed distance from the present position p. A page is the gap between
    // the bar's maximum and its limit, and thumb_position counts for SB_THUMBTRACK alone.
    switch (code) {
        case pw::SB_LINEUP:
            d = -kLineStep;
            break;
        case pw::SB_LINEDOWN:
            d = kLineStep;
            break;
        case pw::SB_PAGEUP:
            d = -(m - limit);
            break;
        case pw::SB_PAGEDOWN:
            d = m - limit;
            break;
        case pw::SB_THUMBTRACK:
            d = thumb_position - p;
            break;
        case pw::SB_TOP:
            d = -p;
            break;
        case pw::SB_BOTTOM:
            d = limit - p;
            break;
        default:
            d = 0;
            break;
    }
    // Stops at both ends: at p = 195 with limit 200 a line of 10 becomes 5. The inner max keeps
    // the upper bound from falling below the lower one, which std::clamp does not allow.
    d = std::clamp(d, -p, std::max(-p, limit - p));
    if (d == 0) return;
    if (bar == 0)
        SetScrollPosition(p + d, position_.y);
    else
        SetScrollPosition(position_.x, p + d);
}

bool ScrollDecorator::wheel(int bar, int change) {
    if (!(bar == 0 ? horizontal_on_ : vertical_on_)) return false;
    pw::ScrollBar& b = bar == 0 ? horizontal_bar_ : vertical_bar_;
    const int p = bar == 0 ? position_.x : position_.y;
    const int d = std::clamp(change, -p, std::max(-p, b.GetLimit() - 1 - p));
    if (d == 0) return false;
    if (bar == 0)
        SetScrollPosition(p + d, position_.y);
    else
        SetScrollPosition(position_.x, p + d);
    return true;
}

// The delta is used as pixels and negated, so a positive one moves towards the start.
// OnMouseHWheel passes its delta unchanged, so there a positive one moves right.
void ScrollDecorator::OnMouseWheel(std::uint32_t flags, int delta, int x, int y) {
    // Shift turns the wheel sideways.
    const bool sideways = (flags & pw::MK_SHIFT) != 0;
    // A turn it cannot use goes on to the windows around it, as any window's does.
    if (!wheel(sideways ? 0 : 1, -delta)) pw::Window::OnMouseWheel(flags, delta, x, y);
}

void ScrollDecorator::OnMouseHWheel(std::uint32_t flags, int delta, int x, int y) {
    if (!wheel(0, delta)) pw::Window::OnMouseHWheel(flags, delta, x, y);
}

// With the origin shifted, visuals draw in content coordinates: at position 100 something at y =
// 150 appears at 50.
void ScrollDecorator::OnPaint(platform::gfx::Canvas& dc) {
    POINT old = dc.OffsetViewportOrg(-position_.x, -position_.y);
    PaintTiled(dc);
    dc.SetViewportOrg(old.x, old.y);
}

void ScrollDecorator::OnLButtonDown(std::uint32_t flags, int x, int y) {
    last_mouse_ = POINT{x, y};
    bool hit = false;
    // HitTest takes the window point as it is, while MapPointTo gets it with the position added: a
    // click at (10, 20) scrolled down by 100 is mapped from (10, 120). A visual that does not want
    // the mouse leaves the click to its nearest ancestor that does.
    CVisualOb* v = HitTest(x, y, hit);
    while (v != nullptr && !v->WantsMouse()) v = v->GetParent();
    if (v == nullptr) return;
    POINT p = MapPointTo(v, POINT{x + position_.x, y + position_.y});
    v->OnLButtonDown(flags, p.x, p.y);
}

void ScrollDecorator::OnLButtonUp(std::uint32_t flags, int x, int y) {
    if (autoscroll_running_) {
        KillTimer(kAutoScrollTimer);
        autoscroll_running_ = false;
    }
    // The capturing visual comes first, so a drag released outside it still ends there.
    CVisualOb* v = GetCapturedVisual();
    if (v == nullptr) {
        bool hit = false;
        v = HitTest(x, y, hit);
    }
    if (v == nullptr) return;
    POINT p = MapPointTo(v, POINT{x + position_.x, y + position_.y});
    v->OnLButtonUp(flags, p.x, p.y);
}

void ScrollDecorator::OnMouseMove(std::uint32_t flags, int x, int y) {
    // Kept for OnTimer, which repeats the move while the pointer rests.
    last_mouse_ = POINT{x, y};
    DispatchMouseMove(flags, x, y);
}

void ScrollDecorator::OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) {
    if (ch == 32) return;  // the space never reaches a visual through a scrolling window
    CVisualOb* f = GetFocusedVisual();
    if (f != nullptr && f != this) f->OnChar(ch, repeat, flags);
}

void ScrollDecorator::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    CVisualOb* f = GetFocusedVisual();
    // The focused visual can be this object itself; forwarding to it would call this method again
    // without end.
    if (f != nullptr && f != this) {
        f->OnKeyDown(key, repeat, flags);
        return;
    }
    // No visual has the focus: the keys scroll.
    switch (key) {
        case pw::VK_UP:
            OnScroll(1, pw::SB_LINEUP, 0);
            break;
        case pw::VK_DOWN:
            OnScroll(1, pw::SB_LINEDOWN, 0);
            break;
        case pw::VK_LEFT:
            OnScroll(0, pw::SB_LINEUP, 0);
            break;
        case pw::VK_RIGHT:
            OnScroll(0, pw::SB_LINEDOWN, 0);
            break;
        case pw::VK_PRIOR:
            OnScroll(1, pw::SB_PAGEUP, 0);
            break;
        case pw::VK_NEXT:
            OnScroll(1, pw::SB_PAGEDOWN, 0);
            break;
        case pw::VK_HOME:
            OnScroll(1, pw::SB_TOP, 0);
            break;
        case pw::VK_END:
            OnScroll(1, pw::SB_BOTTOM, 0);
            break;
        default:
            CVisualOb::OnKeyDown(key, repeat, flags);
            break;
    }
}

void ScrollDecorator::OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    CVisualOb* f = GetFocusedVisual();
    if (f != nullptr && f != this)
        f->OnKeyUp(key, repeat, flags);
    else
        CVisualOb::OnKeyUp(key, repeat, flags);
}

void ScrollDecorator::OnContextMenu(int screen_x, int screen_y) {
    // No menu opens while a visual holds the mouse, as during a drag.
    if (GetCapturedVisual() != nullptr) return;
    POINT c = ScreenToClient(POINT{screen_x, screen_y});
    SetPointerAnchor(c);
    DispatchContextMenu(screen_x, screen_y, c.x, c.y);
}

void ScrollDecorator::OnCommand(int id) {
    if (IsRoutedMenuCommand(id)) OnContextMenuCommandRange(id);
}

void ScrollDecorator::StartAutoScroll() {
    if (!Exists()) return;
    SetTimer(kAutoScrollTimer, 30);
    autoscroll_running_ = true;
}

// For each axis 0 means towards the start, 1 towards the end and -1 no scrolling: in a window 200
// wide, x = 5 gives 0, 195 gives 1 and 100 gives -1. Nothing scrolls here; the repeated mouse move
// lets a dragging visual call GetDragScrollOffset, which does it.
void ScrollDecorator::OnTimer(int id) {
    if (id != kAutoScrollTimer) return;
    const RECT c = pw::Window::GetClientRect();
    autoscroll_x_ = last_mouse_.x < 10 ? 0 : last_mouse_.x > c.Width() - 10 ? 1 : -1;
    autoscroll_y_ = last_mouse_.y < 10 ? 0 : last_mouse_.y > c.Height() - 10 ? 1 : -1;
    if (autoscroll_x_ >= 0 || autoscroll_y_ >= 0) {
        autoscroll_pending_ = true;
        DispatchMouseMove(0, last_mouse_.x, last_mouse_.y);
    }
}

// Scrolls at most one line per axis for each pending tick and answers how far the content moved on
// screen: from y 40 to 50 gives -10. Further calls before the next tick answer 0.
void ScrollDecorator::GetDragScrollOffset(POINT& out) {
    if (!autoscroll_pending_) {
        out = POINT{0, 0};
        return;
    }
    const POINT o = position_;
    if (autoscroll_y_ >= 0) OnScroll(1, autoscroll_y_ == 0 ? pw::SB_LINEUP : pw::SB_LINEDOWN, 0);
    if (autoscroll_x_ >= 0) OnScroll(0, autoscroll_x_ == 0 ? pw::SB_LINEUP : pw::SB_LINEDOWN, 0);
    autoscroll_pending_ = false;
    out = POINT{o.x - position_.x, o.y - position_.y};
}

void ScrollDecorator::OnKillFocus(pw::Window*) {
    ReleaseOnFocusLoss();
}
