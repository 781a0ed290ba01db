#include "panel/CWndOb.h"

#include <algorithm>

#include "platform/gfx/SystemColours.h"
#include "platform/gfx/Tile.h"
#include "platform/window/Window.h"

int CWndOb::instances_ = 0;

CWndOb::CWndOb() : CVisualOb(nullptr) {
    ++instances_;
    if (instances_ == 1) (void)platform::gfx::Tile::Instance();  // the shared tile exists from now on
}

CWndOb::~CWndOb() { --instances_; }

platform::window::Window* CWndOb::GetWnd() {
    auto* w = dynamic_cast<platform::window::Window*>(this);
    return w != nullptr && w->Exists() ? w : nullptr;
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
    return POINT{x + origin.x - s.x, y + origin.y - s.y};
}

void CWndOb::SetCapture() {
    if (platform::window::Window* w = GetWnd()) w->SetCapture();
    set_captured(this);
}

void CWndOb::KillFocus() {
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
    if (auto* w = dynamic_cast<platform::window::Window*>(this)) w->Destroy();
}

void CWndOb::SetRect(const RECT& rect) {
    CVisualOb::SetRect(rect);
    platform::window::Window* w = GetWnd();
    if (w == nullptr) return;
    RECT r = rect;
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
    r.Offset(-s.x, -s.y);
    w->InvalidateRect(r, false);
}

RECT CWndOb::GetRectInHost() {
    RECT r = rect_;
    CWndOb* h = FindHostWndOb();
    if (h == nullptr || parent_ == nullptr) return r;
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
    auto lock = tile.Lock();
    Canvas mem(tile.surface());
    auto round4 = [](int v) { return v >= 0 ? v & ~3 : -((-v + 3) & ~3); };
    int x0 = round4(clip.left), y0 = round4(clip.top);
    for (int y = y0; y < clip.bottom; y += Tile::kSize) {
        for (int x = x0; x < clip.right; x += Tile::kSize) {
            POINT old = mem.SetViewportOrg(-x, -y);
            int w = std::min(Tile::kSize, clip.right - x);
            int h = std::min(Tile::kSize, clip.bottom - y);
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
