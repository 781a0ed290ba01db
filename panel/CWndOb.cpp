/*
 * Joins a node of the visual tree to the platform window that the same object may also be.
 * Operations on the window first ask GetWnd for the window part and do less, or fall back to the
 * tree's own data, when there is none. Mouse input arrives in client coordinates, goes to the hit
 * or captured visual, and is mapped into that visual's coordinates before its handler runs. A
 * context menu spans two calls: DispatchContextMenu stores the target and fills the builder, and
 * OnContextMenuCommandRange later reads both to deliver the choice.
 */
#include "panel/CWndOb.h"

#include <algorithm>

#include "panel/ContextMenuBuilder.h"
#include "platform/gfx/SystemColours.h"
#include "platform/gfx/Tile.h"
#include "platform/window/Window.h"

std::atomic<int> CWndOb::instances_{0};

CWndOb::CWndOb() : CVisualOb(nullptr) {
    // fetch_add returns the count before the addition, so of several threads constructing at once
    // just the one that moves it from 0 to 1 takes this branch.
    if (instances_.fetch_add(1) == 0) (void)platform::gfx::Tile::Instance();  // the shared tile exists from now on
}

CWndOb::~CWndOb() { instances_.fetch_sub(1); }

platform::window::Window* CWndOb::GetWnd() {
    // This casts sideways to a sibling base, so it works only when the complete object derives
    // from both classes. While CWndOb's own constructor or destructor runs, the derived part does
    // not exist and the result is null.
    auto* w = dynamic_cast<platform::window::Window*>(this);
    return w != nullptr && w->Exists() ? w : nullptr;
}

void CWndOb::CloseFromOwnHandler() {
    CVisualOb* parent = GetParent();
    if (parent == nullptr) return;
    platform::window::Window* window = GetWnd();
    if (window == nullptr) {
        parent->DeleteChild(this);
        return;
    }
    // The deletion is queued first because the running handler still has to return into this
    // object. Detach then destroys the window, and the last step is RemoveChild rather than
    // DeleteChild, since the queued deletion already takes care of the object.
    window->DeleteLater();
    Detach();
    DeleteOwnedChildren();
    parent->RemoveChild(this);
}

platform::window::Window* CWndOb::GetHostWnd() {
    if (platform::window::Window* w = GetWnd()) return w;
    return CVisualOb::GetHostWnd();
}

POINT CWndOb::ToScreen(int x, int y) {
    platform::window::Window* w = GetWnd();
    if (w == nullptr) return POINT{x, y};
    POINT s = GetScrollOrigin();
    POINT origin = w->ClientToScreen(POINT{0, 0});
    // With x = 10, a client origin at screen x = 300 and a scroll origin of 40, the result is 10 +
    // 300 - 40 = 270.
    return POINT{x + origin.x - s.x, y + origin.y - s.y};
}

void CWndOb::SetCapture() {
    if (platform::window::Window* w = GetWnd()) w->SetCapture();
    // The capture is recorded in the tree even without a window, because the mouse dispatchers
    // choose their receiver from that record.
    set_captured(this);
}

void CWndOb::KillFocus() {
    // Focus held by another visual is left alone.
    if (GetFocusedVisual() == this) set_focused(nullptr);
}

void CWndOb::Invalidate(bool erase) {
    if (platform::window::Window* w = GetWnd()) w->Invalidate(erase);
}

void CWndOb::RaiseWindows() {
    if (platform::window::Window* w = GetWnd()) w->BringToTop();
}

void CWndOb::LowerWindows() {
    if (platform::window::Window* w = GetWnd()) w->SendToBottom();
}

void CWndOb::SetFocus() {
    CVisualOb::SetFocus();
    GiveWindowFocus();
}

void CWndOb::OnParentMoved(int dx, int dy) {
    if (platform::window::Window* w = GetWnd()) w->MoveBy(dx, dy);
}

void CWndOb::Detach() {
    CVisualOb::Detach();
    // Uses the plain cast instead of GetWnd, so Destroy is also called on a window part that
    // reports it does not exist.
    if (auto* w = dynamic_cast<platform::window::Window*>(this)) w->Destroy();
}

void CWndOb::SetRect(const RECT& rect) {
    CVisualOb::SetRect(rect);
    platform::window::Window* w = GetWnd();
    if (w == nullptr) return;
    RECT r = rect;
    // The rectangle is relative to the parent visual, while the window is placed in the host's
    // scrolled client area. A left of 5 in a parent at 20, with the host scrolled by 8, becomes 5
    // + 20 - 8 = 17. Without a parent or host it is used unchanged.
    if (parent_ != nullptr) {
        if (CWndOb* h = FindHostWndOb()) {
            POINT s = h->GetScrollOrigin();
            POINT p = parent_->MapPointTo(h, POINT{0, 0});
            r.Offset(p.x - s.x, p.y - s.y);
        }
    }
    w->SetWindowPos(r);
    if (TestFlag(VF_INVALIDATE_ON_MOVE)) w->Invalidate(true);
}

RECT CWndOb::GetClientRect() {
    if (platform::window::Window* w = GetWnd()) return w->GetClientRect();
    return RECT{0, 0, rect_.Width(), rect_.Height()};
}

void CWndOb::InvalidateRect(const RECT& rect) {
    platform::window::Window* w = GetWnd();
    if (!TestFlag(VF_ATTACHED) || w == nullptr) return;
    POINT s = GetScrollOrigin();
    RECT r = rect;
    // Content coordinates become client coordinates by taking the scroll origin off.
    r.Offset(-s.x, -s.y);
    w->InvalidateRect(r, false);
}

RECT CWndOb::GetRectInHost() {
    RECT r = rect_;
    CWndOb* h = FindHostWndOb();
    if (h == nullptr || parent_ == nullptr) return r;
    // The same mapping as in SetRect; the two must agree, or the reported rectangle would differ
    // from where the window was placed.
    POINT p = parent_->MapPointTo(h, POINT{0, 0});
    POINT s = h->GetScrollOrigin();
    r.Offset(p.x - s.x, p.y - s.y);
    return r;
}

void CWndOb::GiveWindowFocus() {
    platform::window::Window* w = GetWnd();
    if (w != nullptr && !w->HasFocus()) w->SetFocus();
}

void CWndOb::PaintTiled(platform::gfx::Canvas& dc) {
    using platform::gfx::Canvas;
    using platform::gfx::Tile;
    RECT clip = dc.GetClipBox();
    if (clip.IsEmpty()) return;
    Tile& tile = Tile::Instance();
    // Held over the whole walk, drawing included, because editors on other threads draw into the
    // same surface.
    auto lock = tile.Lock();
    Canvas mem(tile.surface());
    // Rounds towards minus infinity for negative values too: 10 becomes 8, and -5 becomes -8.
    auto round4 = [](int v) { return v >= 0 ? v & ~3 : -((-v + 3) & ~3); };
    int x0 = round4(clip.left), y0 = round4(clip.top);
    for (int y = y0; y < clip.bottom; y += Tile::kSize) {
        for (int x = x0; x < clip.right; x += Tile::kSize) {
            // Shifts the drawing so that the point (x, y) falls on the tile's pixel (0, 0); the
            // children keep drawing in their usual coordinates.
            POINT old = mem.SetViewportOrg(-x, -y);
            // The last tile is cut at the clip edge: with x = 256 and a right edge of 300 it is 44
            // wide.
            int w = std::min(Tile::kSize, clip.right - x);
            int h = std::min(Tile::kSize, clip.bottom - y);
            // The previous tile's clip must go first, since intersecting with it could leave
            // nothing to draw.
            mem.SelectClipRgn(nullptr);
            mem.IntersectClipRect(RECT{std::max(clip.left, x), std::max(clip.top, y), x + w, y + h});
            DrawChildren(mem);
            dc.BitBlt(x, y, w, h, mem, x, y, platform::gfx::SRCCOPY);
            mem.SetViewportOrg(old.x, old.y);
        }
    }
}

void CWndOb::FillClipWithWindowColour(platform::gfx::Canvas& dc) {
    RECT clip = dc.GetClipBox();
    if (clip.IsEmpty()) return;
    dc.FillSolidRect(clip, platform::gfx::GetSysColor(platform::gfx::COLOR_WINDOW));
}

namespace {

// The hit visual of a client point of `w`, or null.
CVisualOb* hit_at(CWndOb* w, int x, int y) {
    bool hit = false;
    return w->HitTest(x, y, hit);
}

}  // namespace

void CWndOb::DispatchLButtonDown(std::uint32_t flags, int x, int y) {
    CVisualOb* v = hit_at(this, x, y);
    if (v == nullptr) return;
    POINT p = MapPointTo(v, POINT{x, y});
    v->OnLButtonDown(flags, p.x, p.y);
}

void CWndOb::DispatchMouseMove(std::uint32_t flags, int x, int y) {
    CVisualOb* v = GetCapturedVisual();
    if (v == nullptr) v = hit_at(this, x, y);
    if (v == nullptr) return;
    POINT s = GetScrollOrigin();
    POINT p = MapPointTo(v, POINT{x + s.x, y + s.y});
    v->OnMouseMove(flags, p.x, p.y);
}

void CWndOb::DispatchLButtonUp(std::uint32_t flags, int x, int y) {
    CVisualOb* v = GetCapturedVisual();
    if (v == nullptr) v = hit_at(this, x, y);
    if (v == nullptr) return;
    POINT p = MapPointTo(v, POINT{x, y});
    v->OnLButtonUp(flags, p.x, p.y);
}

void CWndOb::ReleaseOnFocusLoss() {
    if (CVisualOb* v = GetCapturedVisual()) v->OnLButtonUp(0, 0, 0);
}

void CWndOb::DispatchContextMenu(int screen_x, int screen_y, int client_x, int client_y) {
    CVisualOb* target = hit_at(this, client_x, client_y);
    // Stored even when null, which drops the target of an earlier menu.
    SetMenuTarget(target);
    if (target == nullptr) return;
    target->RequestFocusFromParent();
    target = GetMenuTarget();  // the focus change may have removed it
    if (target == nullptr) return;
    while (target->TestFlag(VF_MENU_TO_PARENT) && target->GetParent() != nullptr) target = target->GetParent();
    // Stored again because the walk to the parent may have changed it, and the command handler
    // reads the stored one.
    SetMenuTarget(target);
    POINT p = MapPointTo(target, POINT{client_x, client_y});
    ContextMenuBuilder& builder = ContextMenu();
    // Entries of the last menu stay in the builder until here, since its commands are looked up in
    // them.
    builder.Reset();
    target->AddContextMenuItems(&builder, p.x, p.y);
    builder.Show(screen_x, screen_y, GetHostWnd());
}

void CWndOb::DispatchKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    CVisualOb* f = GetFocusedVisual();
    (f != nullptr && f != this ? f : this)->OnKeyDown(key, repeat, flags);
}

void CWndOb::DispatchKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    CVisualOb* f = GetFocusedVisual();
    (f != nullptr && f != this ? f : this)->OnKeyUp(key, repeat, flags);
}

void CWndOb::DispatchChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) {
    CVisualOb* f = GetFocusedVisual();
    // Unlike the key messages, a character is dropped when no other visual has the focus.
    if (f != nullptr && f != this) f->OnChar(ch, repeat, flags);
}

CVisualOb* CWndOb::ToolHitTest(int x, int y, RECT* rect_out) {
    CVisualOb* v = hit_at(this, x, y);
    if (v == nullptr || !v->TestFlag(VF_HAS_TOOLTIP)) return nullptr;
    POINT o = v->MapPointTo(this, POINT{0, 0});
    RECT r = v->GetRect();
    RECT in_window{o.x, o.y, o.x + r.Width(), o.y + r.Height()};
    if (!in_window.Contains(x, y)) return nullptr;
    if (rect_out != nullptr) *rect_out = in_window;
    return v;
}

std::u16string CWndOb::GetToolTipTextAt(int x, int y) {
    if (!GetClientRect().Contains(x, y)) return {};
    CVisualOb* v = hit_at(this, x, y);
    if (v == nullptr || !v->TestFlag(VF_HAS_TOOLTIP)) return {};
    return v->GetToolTipText();
}

bool CWndOb::IsRoutedMenuCommand(int id) {
    // The gaps are deliberate parts of the test: 34913, 34914, 34925 and 34926 are not routed.
    return (id >= 34909 && id <= 34912) || (id >= 34915 && id <= 34924) || (id >= 34927 && id <= 35055) ||
           (id >= ContextMenuBuilder::kFirstAssignedId && id <= ContextMenuBuilder::kLastAssignedId);
}

void CWndOb::OnContextMenuCommandRange(int id) {
    CVisualOb* target = GetMenuTarget();
    POINT anchor = GetPointerAnchor();
    POINT p = target != nullptr ? MapPointTo(target, anchor) : anchor;
    const auto& entries = ContextMenu().Entries();
    if (id >= ContextMenuBuilder::kFirstAssignedId && id <= ContextMenuBuilder::kLastAssignedId) {
        // Build numbers the entries by position, so 41303 is index 2. The client receives the id
        // it gave itself, not the menu's number.
        size_t index = static_cast<size_t>(id - ContextMenuBuilder::kFirstAssignedId);
        if (index < entries.size() && entries[index].client != nullptr) {
            const auto& e = entries[index];
            CVisualOb* client = e.client;
            client->OnContextMenuCommand(e.id, p.x, p.y);
        }
    } else {
        // An id outside the assigned range belongs to a fixed-id entry or to none; with no match
        // the menu target gets it. A matching entry whose client was forgotten sends nothing.
        CVisualOb* client = target;
        for (const auto& e : entries) {
            if (e.id == id && e.kind != ContextMenuBuilder::kSubmenu) {
                client = e.client;
                break;
            }
        }
        if (client != nullptr) client->OnContextMenuCommand(id, p.x, p.y);
    }
    SetMenuTarget(nullptr);
}
