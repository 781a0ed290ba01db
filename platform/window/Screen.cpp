/*
 * Routes input, commands, timers, deletions and repaints to a tree of windows held by raw
 * pointers. Input calls choose a target from the capture, the focus or the window under a point
 * and run its handler at once, while posted commands, timers and deletions wait in lists that
 * Turn() works through before it repaints. Handlers may destroy windows midway, so the loops run
 * over copies or swapped-out lists and check again before touching the next window. forget()
 * clears a departing window out of the shared state, apart from the deletion list, which
 * cancel_delete() looks after.
 */
#include "platform/window/Screen.h"

#include <algorithm>
#include <mutex>

#include "platform/Clock.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

Screen::Screen() = default;

// The loop ends only because a destroyed window leaves top_levels_, which is forget()'s work. The
// derived backend is already gone here, so hooks such as TopLevelRemoved() resolve to the versions
// of this class; a backend that must react has to destroy the windows in its own destructor.
Screen::~Screen() {
    while (!top_levels_.empty()) top_levels_.back()->Destroy();
    std::vector<Window*> doomed;
    // Emptying the member first means that a cancel_delete() during these deletes edits doomed_,
    // not the list being walked.
    doomed.swap(doomed_);
    for (Window* w : doomed) {
        w->pending_screen_ = nullptr;
        delete w;
    }
}

std::int64_t Screen::Now() const { return monotonic_ms(); }

namespace {

// Shared by the editors of every instance, which run on threads of their own.
struct LocalClipboard {
    std::mutex mutex;
    std::u16string text;
};

LocalClipboard& local_clipboard() {
    // Built on first use, and the language makes that initialisation safe when several threads
    // arrive together.
    static LocalClipboard clipboard;
    return clipboard;
}

}  // namespace

void Screen::CopyText(const std::u16string& text) {
    LocalClipboard& c = local_clipboard();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.text = text;
}

void Screen::PasteText(PasteDone done) {
    // The text is copied under the lock and `done` runs after it is released, so a callback that
    // calls CopyText() does not deadlock on the mutex.
    std::u16string text;
    {
        LocalClipboard& c = local_clipboard();
        std::lock_guard<std::mutex> lock(c.mutex);
        text = c.text;
    }
    if (done) done(text);
}

void Screen::add_top_level(Window* w) {
    // The back of the list is the top of the stack: WindowFromPoint() searches from there.
    top_levels_.push_back(w);
    TopLevelAdded(*w);
}

// Climbs from w to its root and looks for that root among the top-level windows. Null gives false.
// The climb reads w->parent_, so w must still be an allocated object; this detects a detached
// window, not a freed one.
bool Screen::alive(Window* w) const {
    for (Window* top : top_levels_) {
        for (Window* x = w; x != nullptr; x = x->parent_)
            if (x == top) return w->screen_ == this;
    }
    return false;
}

// Each pointer is cleared before its hook runs, so a backend asking GetCapture() or GetFocus()
// there no longer sees w. The departing window itself gets no OnCaptureLost() or OnKillFocus().
void Screen::forget(Window* w) {
    if (menu_owner_ == w) menu_owner_ = nullptr;
    if (capture_ == w) {
        capture_ = nullptr;
        CaptureChanged(nullptr);
    }
    if (focus_ == w) {
        focus_ = nullptr;
        FocusChanged(nullptr);
    }
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window == w; }), timers_.end());
    posted_.erase(std::remove_if(posted_.begin(), posted_.end(), [&](const Posted& p) { return p.window == w; }), posted_.end());
    const auto top = std::find(top_levels_.begin(), top_levels_.end(), w);
    if (top != top_levels_.end()) {
        top_levels_.erase(top);
        TopLevelRemoved(*w);
    }
}

void Screen::set_capture(Window* w) {
    if (capture_ == w) return;
    Window* old = capture_;
    // The new owner is stored before the old one hears of its loss, so OnCaptureLost() already
    // sees the final state, and a repeated request for the same window from there returns at once.
    capture_ = w;
    CaptureChanged(w);
    if (old != nullptr) old->OnCaptureLost();
}

// A null w just clears the focus: the old window is told and nobody gains it.
void Screen::set_focus(Window* w) {
    if (focus_ == w) return;
    Window* old = focus_;
    focus_ = w;
    FocusChanged(w);
    if (old != nullptr) old->OnKillFocus(w);
    // The old window's handler may have moved the focus on; only the final owner hears of it.
    if (w != nullptr && focus_ == w) w->OnSetFocus(old);
}

void Screen::schedule_delete(Window* w) { doomed_.push_back(w); }

// Removes every entry for w, as schedule_delete() does not check for duplicates.
void Screen::cancel_delete(Window* w) { doomed_.erase(std::remove(doomed_.begin(), doomed_.end(), w), doomed_.end()); }

Window* Screen::WindowFromPoint(POINT screen) {
    for (auto it = top_levels_.rbegin(); it != top_levels_.rend(); ++it) {
        Window* top = *it;
        if (!top->visible_) continue;
        // A top-level window that reports no hit lets the search go on to the one below it.
        if (Window* hit = top->ChildFromPoint(top->ScreenToClient(screen))) return hit;
    }
    return nullptr;
}

void Screen::pointer_moved(POINT screen) {
    // A repeated event at the same point must not restart the hover delay. After PointerLeft() the
    // stored point no longer counts, so coming back to the very same spot starts a new rest.
    if (pointer_known_ && screen == pointer_) return;
    pointer_ = screen;
    pointer_known_ = true;
    pointer_rest_since_ = Now();
    tooltip_armed_ = true;
    if (!tooltip_text_.empty()) {
        tooltip_text_.clear();
        ToolTipChanged();
    }
}

void Screen::drop_tooltip() {
    tooltip_armed_ = false;
    if (!tooltip_text_.empty()) {
        tooltip_text_.clear();
        ToolTipChanged();
    }
}

void Screen::PointerLeft() {
    pointer_known_ = false;
    if (!tooltip_text_.empty()) {
        tooltip_text_.clear();
        ToolTipChanged();
    }
}

Window::KeyWant Screen::KeysWanted() {
    Window* w = focus_ != nullptr && alive(focus_) ? focus_ : host_focus_target();
    for (; w != nullptr; w = w->parent_) {
        // The first answer other than none wins, so a child's wish overrides that of its parents.
        const Window::KeyWant want = w->WantsKeys();
        if (want != Window::KeyWant::none) return want;
    }
    return Window::KeyWant::none;
}

bool Screen::FocusUsesKey(std::uint32_t vk) {
    for (Window* w = focus_ != nullptr && alive(focus_) ? focus_ : host_focus_target(); w != nullptr; w = w->parent_)
        if (w->UsesKey(vk)) return true;
    return false;
}

void Screen::MouseEvent(Mouse kind, int x, int y, std::uint32_t flags) {
    POINT p{x, y};
    // Must come before drop_tooltip(): a move arms the tooltip again, so in the other order a
    // press at a new point would leave it armed.
    pointer_moved(p);
    // A press (which may open a menu or a dialog) takes the tooltip away.
    if (kind != Mouse::move) drop_tooltip();
    Window* target = capture_ != nullptr ? capture_ : WindowFromPoint(p);
    if (target == nullptr) return;
    // Under capture the point may lie outside the target, so client coordinates can be negative or
    // exceed its size.
    POINT c = target->ScreenToClient(p);
    switch (kind) {
    case Mouse::move: target->OnMouseMove(flags, c.x, c.y); break;
    case Mouse::left_down: target->OnLButtonDown(flags | MK_LBUTTON, c.x, c.y); break;
    case Mouse::left_up: target->OnLButtonUp(flags & ~MK_LBUTTON, c.x, c.y); break;
    case Mouse::right_down: target->OnRButtonDown(flags | MK_RBUTTON, c.x, c.y); break;
    case Mouse::right_up:
        target->OnRButtonUp(flags & ~MK_RBUTTON, c.x, c.y);
        // As on the usual desktops, releasing the right button asks for a context menu.
        if (alive(target)) target->OnContextMenu(x, y);
        break;
    }
}

void Screen::WheelEvent(int x, int y, int delta, std::uint32_t flags, bool horizontal) {
    // Unlike the buttons, the wheel ignores the capture.
    Window* target = WindowFromPoint(POINT{x, y});
    if (target == nullptr) target = focus_;
    if (target == nullptr) return;
    POINT c = target->ScreenToClient(POINT{x, y});
    if (horizontal)
        target->OnMouseHWheel(flags, delta, c.x, c.y);
    else
        target->OnMouseWheel(flags, delta, c.x, c.y);
}

void Screen::ContextMenuEvent(int x, int y) {
    if (Window* target = WindowFromPoint(POINT{x, y})) target->OnContextMenu(x, y);
}

void Screen::KeyEvent(bool down, std::uint32_t key, bool repeat_flag) {
    const std::uint32_t bit = key == VK_SHIFT ? MK_SHIFT : key == VK_CONTROL ? MK_CONTROL : 0;
    if (down)
        key_state_ |= bit;
    else
        key_state_ &= ~bit;
    // The modifier bits are updated before this return, so KeyState() stays right even while no
    // window has the focus.
    if (focus_ == nullptr) return;
    std::uint32_t flags = repeat_flag ? KF_REPEAT : 0;
    if (down)
        focus_->OnKeyDown(key, 1, flags);
    else
        focus_->OnKeyUp(key, 1, flags);
}

void Screen::CharEvent(std::uint32_t ch) {
    if (focus_ != nullptr) focus_->OnChar(ch, 1, 0);
}

bool Screen::HostKeyEvent(bool down, std::uint32_t vk, std::uint32_t ch, std::uint32_t modifiers) {
    if (vk == 0 && ch == 0) return false;
    modifiers &= MK_SHIFT | MK_CONTROL | MK_ALT;
    // Clears the modifiers on leaving the scope, so KeyState() reports them only while the key's
    // handlers run.
    struct held_modifiers {
        std::uint32_t& state;
        held_modifiers(std::uint32_t& s, std::uint32_t m) : state(s) { state = m; }
        ~held_modifiers() { state = 0; }
    };
    // A key is known by its virtual key, else by its character.
    const std::uint32_t id = vk != 0 ? vk : (0x80000000u | ch);
    // Character ids carry the top bit, so character 0x41 is stored as 0x80000041 and cannot be
    // mistaken for virtual key 0x41.
    const auto held = std::find(host_keys_down_.begin(), host_keys_down_.end(), id);
    if (!down) {
        if (held == host_keys_down_.end()) return false;
        host_keys_down_.erase(held);
        const held_modifiers with(host_modifiers_, modifiers);
        if (vk != 0) KeyEvent(false, vk, false);
        return true;
    }
    const Window::KeyWant want = KeysWanted();
    const bool uses = vk != 0 && FocusUsesKey(vk);
    if (want == Window::KeyWant::none && !uses) return false;
    // Shift is left out of this test because Shift with a key is ordinary typing, not a shortcut.
    if ((modifiers & (MK_CONTROL | MK_ALT)) != 0 && want != Window::KeyWant::until_done && !uses) return false;
    const bool repeat = held != host_keys_down_.end();
    // With 64 keys already recorded, a further press is still delivered but not remembered, so its
    // release is answered with false.
    if (!repeat && host_keys_down_.size() < 64) host_keys_down_.push_back(id);
    // Keys that arrive while none of our windows has the focus go to the top one.
    if (GetFocus() == nullptr) TakeHostFocus();
    const held_modifiers with(host_modifiers_, modifiers);
    // The key goes before its character, and CharEvent() reads the focus afresh: if OnKeyDown()
    // moves the focus, the character goes to the new window.
    if (vk != 0) KeyEvent(true, vk, repeat);
    if (ch != 0) CharEvent(ch);
    return true;
}

void Screen::MenuChosen(int id) {
    Window* owner = menu_owner_;
    menu_owner_ = nullptr;
    if (id != 0 && owner != nullptr && owner->Exists()) owner->PostCommand(id);
}

// Takes the last visible child of the first top-level window, or that window itself when no child
// is visible.
Window* Screen::host_focus_target() const {
    if (top_levels_.empty()) return nullptr;
    Window* top = top_levels_.front();
    for (auto it = top->children_.rbegin(); it != top->children_.rend(); ++it)
        if ((*it)->visible_) return *it;
    return top;
}

void Screen::TakeHostFocus() {
    if (focus_ != nullptr && alive(focus_)) return;
    if (Window* target = host_focus_target()) set_focus(target);
}

int Screen::TrackPopupMenu(const PopupMenu& menu, int x, int y, Window& owner) {
    if (!owner.Exists()) return 0;
    // Menus take the mouse: whoever held it loses the capture first; no tooltip covers them.
    set_capture(nullptr);
    drop_tooltip();
    int chosen = ChooseFromMenu(menu, x, y, owner);
    // Asked again because the owner may have been destroyed while the menu was open.
    if (chosen != 0 && owner.Exists()) owner.PostCommand(chosen);
    return chosen;
}

void Screen::Turn() {
    // Answers of other threads (a file dialog's choice, say).
    gui_queue_->RunPending();
    // Posted commands: the ones queued before this turn, each to a window still alive.
    std::vector<Posted> posted;
    // Commands posted by the handlers below land in the emptied member and wait for the next turn,
    // so a handler that keeps posting cannot hold up this one.
    posted.swap(posted_);
    // forget() cannot reach this local batch. The rest is therefore checked after every handler,
    // and entries for destroyed windows become null, which alive() rejects.
    for (size_t i = 0; i < posted.size(); ++i) {
        Posted p = posted[i];
        if (!alive(p.window)) continue;
        p.window->OnCommand(p.id);
        // A handler may have destroyed windows that later commands address.
        for (size_t j = i + 1; j < posted.size(); ++j)
            if (!alive(posted[j].window)) posted[j].window = nullptr;
    }
    // Due timers.
    std::int64_t now = Now();
    std::vector<Timer> due;
    // The next due time counts from now, not from the missed one: with interval 100, due 1000 and
    // now 1350, the timer fires once and is next due at 1450. Rescheduling precedes the handlers,
    // so a change they make to a timer is not overwritten.
    for (Timer& t : timers_) {
        if (t.due <= now) {
            due.push_back(t);
            t.due = now + t.interval;
        }
    }
    for (const Timer& t : due) {
        // An earlier handler may have removed this timer or its window, so t.window is used only
        // while a matching entry remains.
        bool still = std::any_of(timers_.begin(), timers_.end(), [&](const Timer& x) { return x.window == t.window && x.id == t.id; });
        if (still) t.window->OnTimer(t.id);
    }
    // Deletions asked for by handlers.
    while (!doomed_.empty()) {
        // Deleting a window may queue others; the outer loop repeats until none are left.
        std::vector<Window*> doomed;
        doomed.swap(doomed_);
        for (Window* w : doomed) {
            w->pending_screen_ = nullptr;
            delete w;
        }
    }
    // Tooltip after the hover delay.
    if (pointer_known_ && tooltip_armed_ && tooltip_text_.empty() && capture_ == nullptr &&
        now - pointer_rest_since_ >= kToolTipDelayMs && ToolTipsAllowed()) {
        if (Window* w = WindowFromPoint(pointer_)) {
            POINT c = w->ScreenToClient(pointer_);
            std::u16string text = w->GetToolTipText(c.x, c.y);
            // An empty answer leaves the tooltip armed, so the window is asked again next turn
            // while the pointer rests.
            if (!text.empty()) {
                tooltip_text_ = std::move(text);
                tooltip_point_ = pointer_;
                ToolTipChanged();
            }
        }
    }
    Update();
}

// Paints w, then its children in list order, so later ones cover earlier ones. `origin` and
// `visible` are in the top-level window's coordinates, and `visible` shrinks on the way down:
// under a parent at {100, 50}, a child at left 30 and 80 wide spans 130 to 210, cut to 200 if the
// parent's visible part ends there. An empty clip ends the whole subtree, as no child shows
// outside its parent.
void Screen::paint_subtree(Window& w, gfx::Canvas& canvas, const gfx::Region& dirty, POINT origin, const RECT& visible, bool erase) {
    if (!w.visible_ || visible.IsEmpty()) return;
    gfx::Region clip(visible);
    clip.Intersect(dirty);
    if (clip.IsEmpty()) return;
    canvas.SaveDC();
    canvas.SelectClipRgn(&clip);
    canvas.SetViewportOrg(origin.x, origin.y);
    if (erase) w.OnEraseBackground(canvas);
    w.OnPaint(canvas);
    // Undoes the clip and origin, so they do not carry over into the children.
    canvas.RestoreDC(-1);
    // A paint handler may have changed the tree: walk a copy and skip whoever left.
    std::vector<Window*> children = w.children_;
    for (Window* c : children) {
        if (c->parent_ != &w) continue;
        POINT co{origin.x + c->rect_.left, origin.y + c->rect_.top};
        RECT cr{co.x, co.y, co.x + c->rect_.Width(), co.y + c->rect_.Height()};
        paint_subtree(*c, canvas, dirty, co, gfx::intersect_rects(cr, visible), erase);
    }
}

void Screen::Update() {
    std::vector<Window*> tops = top_levels_;
    for (Window* top : tops) {
        if (std::find(top_levels_.begin(), top_levels_.end(), top) == top_levels_.end()) continue;
        if (top->update_.IsEmpty() || !top->visible_ || top->image_ == nullptr) continue;
        gfx::Region dirty = top->update_;
        bool erase = top->erase_;
        // Cleared before painting, so an area that a paint handler invalidates is kept for the
        // next Update() instead of being wiped.
        top->update_ = gfx::Region();
        top->erase_ = false;
        // Painting is clipped to the exact region, but Present() gets its bounding box, which may
        // include unchanged pixels.
        RECT area = dirty.Extents();
        paint_subtree(*top, *top->image_, dirty, POINT{0, 0}, top->GetClientRect(), erase);
        if (std::find(top_levels_.begin(), top_levels_.end(), top) != top_levels_.end()) Present(*top, area);
    }
}

}  // namespace platform::window
