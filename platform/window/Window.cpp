/*
 * Keeps the window tree and its geometry, and gathers what must be repainted. Invalidation from a
 * window is clipped by its ancestors, shifted to top-level coordinates and added to the top-level
 * window's single update region. Focus, capture, timers and posted commands are kept in the
 * Screen, which these methods reach through screen_; that pointer also marks whether a window
 * exists. Parents hold plain pointers to their children, so destroying a window unlinks its
 * subtree without deleting the child objects.
 */
#include "platform/window/Window.h"

#include <algorithm>

#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

Window::Window() = default;

Window::~Window() {
    // By now the derived part is gone, so OnDestroy reaches Window's empty version. A class that
    // relies on its own OnDestroy must have been destroyed before its destructor gets here.
    Destroy();
    // A window deleted directly while its deletion was queued leaves the queue.
    if (delete_pending_ && pending_screen_ != nullptr) pending_screen_->cancel_delete(this);
}

bool Window::CreateTopLevel(Screen& screen, const RECT& rect, std::uint32_t style) {
    if (Exists()) return false;
    screen_ = &screen;
    parent_ = nullptr;
    rect_ = rect;
    style_ = style;
    visible_ = (style & WS_VISIBLE) != 0;
    image_ = std::make_unique<gfx::Canvas>(std::max(0, rect.Width()), std::max(0, rect.Height()));
    update_ = gfx::Region(GetClientRect());
    erase_ = true;
    screen.add_top_level(this);
    return true;
}

bool Window::CreateChild(Window& parent, const RECT& rect, int id, std::uint32_t style) {
    if (Exists() || !parent.Exists() || &parent == this) return false;
    screen_ = parent.screen_;
    parent_ = &parent;
    rect_ = rect;
    id_ = id;
    style_ = style | WS_CHILD;
    visible_ = (style & WS_VISIBLE) != 0;
    parent.children_.push_back(this);
    // Without WS_VISIBLE this adds nothing, since the visible area of a hidden window is empty;
    // Show invalidates it later.
    Invalidate(true);
    return true;
}

void Window::unlink_subtree() {
    // Children first, the topmost first; each leaves its parent's list itself.
    while (!children_.empty()) children_.back()->Destroy();
    // The handler runs while screen_ and parent_ are still set, so it can use both.
    OnDestroy();
    screen_->forget(this);
}

// The parent's area is invalidated while the link and rectangle are still in place. Pointers are
// cleared last because unlink_subtree needs the screen. A second call returns at once.
void Window::Destroy() {
    if (!Exists()) return;
    if (visible_ && parent_ != nullptr) parent_->InvalidateRect(rect_, true);
    unlink_subtree();
    if (parent_ != nullptr) {
        auto& list = parent_->children_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    parent_ = nullptr;
    screen_ = nullptr;
    image_.reset();
}

// The object must come from new. If it is on no screen, it is deleted before this returns, so the
// caller must not touch it afterwards. Otherwise the screen is noted first, because Destroy clears
// screen_.
void Window::DeleteLater() {
    if (delete_pending_) return;
    Screen* screen = screen_;
    if (screen == nullptr) {
        delete this;
        return;
    }
    Destroy();
    delete_pending_ = true;
    pending_screen_ = screen;
    screen->schedule_delete(this);
}

Window* Window::GetTopLevel() {
    Window* w = this;
    while (w->parent_ != nullptr) w = w->parent_;
    return w;
}

// Before creation this just stores the rectangle, without OnSize. A child dirties both its old and
// new place in the parent. A top-level window that merely moves keeps its image; a new size
// replaces the image and marks all of it for painting.
void Window::SetWindowPos(const RECT& rect) {
    if (rect == rect_) return;
    bool resized = rect.Width() != rect_.Width() || rect.Height() != rect_.Height();
    if (!Exists()) {
        rect_ = rect;
        return;
    }
    if (parent_ != nullptr) {
        if (visible_) parent_->InvalidateRect(rect_, true);
        rect_ = rect;
        if (visible_) parent_->InvalidateRect(rect_, true);
    } else {
        rect_ = rect;
        if (resized) {
            image_ = std::make_unique<gfx::Canvas>(std::max(0, rect.Width()), std::max(0, rect.Height()));
            update_ = gfx::Region(GetClientRect());
            erase_ = true;
        }
    }
    if (resized) OnSize(rect.Width(), rect.Height());
}

void Window::MoveBy(int dx, int dy) {
    RECT r = rect_;
    r.Offset(dx, dy);
    SetWindowPos(r);
}

void Window::Show(bool visible) {
    if (visible == visible_) return;
    if (visible_ && parent_ != nullptr) parent_->InvalidateRect(rect_, true);
    visible_ = visible;
    // The flag must already be set here, or the visible area would be empty and nothing would be
    // marked. Hiding marks the parent instead, which has to fill the gap.
    if (visible_) Invalidate(true);
}

void Window::BringToTop() {
    if (parent_ == nullptr) return;
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The end of the list is the top of the z-order.
    list.push_back(this);
    Invalidate(true);
}

void Window::SendToBottom() {
    if (parent_ == nullptr) return;
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.insert(list.begin(), this);
    // The parent is marked, not this window, because siblings may now cover this area and must be
    // painted over it.
    if (visible_) parent_->InvalidateRect(rect_, true);
}

// The top-level rectangle is in screen coordinates, so adding every origin up the chain suffices:
// in a child at (10, 20) of a top-level window at (100, 50), the point (3, 4) becomes (113, 74).
POINT Window::ClientToScreen(POINT p) const {
    for (const Window* w = this; w != nullptr; w = w->parent_) {
        p.x += w->rect_.left;
        p.y += w->rect_.top;
    }
    return p;
}

POINT Window::ScreenToClient(POINT p) const {
    POINT origin = ClientToScreen(POINT{0, 0});
    return POINT{p.x - origin.x, p.y - origin.y};
}

// Stops before adding the top-level window's own origin, which is a screen position.
POINT Window::OriginInTopLevel() const {
    POINT p;
    for (const Window* w = this; w->parent_ != nullptr; w = w->parent_) {
        p.x += w->rect_.left;
        p.y += w->rect_.top;
    }
    return p;
}

// Clips against each ancestor in turn; a hidden window on the way gives an empty rectangle. The
// top-level window's own visibility is not tested, and overlapping siblings are not subtracted.
RECT Window::VisibleRectInTopLevel() const {
    POINT o = OriginInTopLevel();
    RECT r{o.x, o.y, o.x + rect_.Width(), o.y + rect_.Height()};
    for (const Window* w = this; w->parent_ != nullptr; w = w->parent_) {
        if (!w->visible_) return RECT{};
        POINT po = w->parent_->OriginInTopLevel();
        RECT pr{po.x, po.y, po.x + w->parent_->rect_.Width(), po.y + w->parent_->rect_.Height()};
        r = gfx::intersect_rects(r, pr);
    }
    return r;
}

void Window::Invalidate(bool erase) { InvalidateRect(GetClientRect(), erase); }

void Window::InvalidateRect(const RECT& r, bool erase) {
    if (!Exists()) return;
    RECT area = gfx::intersect_rects(r, GetClientRect());
    if (area.IsEmpty()) return;
    POINT o = OriginInTopLevel();
    area.Offset(o.x, o.y);
    area = gfx::intersect_rects(area, VisibleRectInTopLevel());
    if (area.IsEmpty()) return;
    Window* top = GetTopLevel();
    top->update_.Union(area);
    // One flag serves the whole pending region: a later call without erase does not take an
    // earlier request back.
    if (erase) top->erase_ = true;
}

RECT Window::GetUpdateRect() const {
    if (!Exists()) return RECT{};
    const Window* top = this;
    while (top->parent_ != nullptr) top = top->parent_;
    // Works on a copy, so asking leaves the pending region as it was. The result is a bounding box
    // and may include parts that are not dirty.
    gfx::Region mine = top->update_;
    mine.Intersect(VisibleRectInTopLevel());
    POINT o = OriginInTopLevel();
    mine.Offset(-o.x, -o.y);
    return mine.Extents();
}

void Window::SetCapture() {
    if (Exists()) screen_->set_capture(this);
}

void Window::ReleaseCapture(Screen& screen) { screen.set_capture(nullptr); }

void Window::ReleaseCapture() {
    // Another window may hold the capture by now, and it must keep it. The static overload
    // releases it whoever holds it.
    if (Exists() && screen_->capture_ == this) screen_->set_capture(nullptr);
}

bool Window::HasCapture() const { return Exists() && screen_->capture_ == this; }

void Window::SetFocus() {
    if (Exists()) screen_->set_focus(this);
}

bool Window::HasFocus() const { return Exists() && screen_->focus_ == this; }

void Window::OnContextMenu(int screen_x, int screen_y) {
    if (parent_ != nullptr) parent_->OnContextMenu(screen_x, screen_y);
}

void Window::OnMouseWheel(std::uint32_t flags, int delta, int x, int y) {
    if (parent_ == nullptr) return;
    // Goes through screen coordinates so the parent gets the same spot in its own terms: (3, 4) in
    // a child at (10, 20) arrives as (13, 24).
    const POINT at = parent_->ScreenToClient(ClientToScreen(POINT{x, y}));
    parent_->OnMouseWheel(flags, delta, at.x, at.y);
}

void Window::OnMouseHWheel(std::uint32_t flags, int delta, int x, int y) {
    if (parent_ == nullptr) return;
    const POINT at = parent_->ScreenToClient(ClientToScreen(POINT{x, y}));
    parent_->OnMouseHWheel(flags, delta, at.x, at.y);
}

void Window::SetTimer(int id, int interval_ms) {
    if (!Exists()) return;
    // Setting an id again replaces its timer and restarts the wait; the first tick is due a full
    // interval from now.
    KillTimer(id);
    int interval = std::max(1, interval_ms);
    screen_->timers_.push_back(Screen::Timer{this, id, interval, screen_->Now() + interval});
}

void Window::KillTimer(int id) {
    if (!Exists()) return;
    auto& t = screen_->timers_;
    // Every window on the screen shares this list, so the id alone would also hit timers of
    // others.
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Screen::Timer& x) { return x.window == this && x.id == id; }), t.end());
}

void Window::PostCommand(int id) {
    if (Exists()) screen_->posted_.push_back(Screen::Posted{this, id});
}

Window* Window::ChildFromPoint(POINT client) {
    if (!GetClientRect().Contains(client.x, client.y)) return nullptr;
    // Backwards through the list is topmost first, so the front sibling wins where two overlap.
    // Hidden children are passed over, but this window's own visibility is not checked.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        Window* c = *it;
        if (!c->visible_ || !c->rect_.Contains(client.x, client.y)) continue;
        if (Window* hit = c->ChildFromPoint(POINT{client.x - c->rect_.left, client.y - c->rect_.top})) return hit;
    }
    return this;
}

}  // namespace platform::window
