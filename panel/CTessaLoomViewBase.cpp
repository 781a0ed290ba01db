#include "panel/CTessaLoomViewBase.h"

#include <mutex>

#include "panel/CPaintObject.h"
#include "panel/SkinList.h"
#include "platform/window/WindowTypes.h"

CTessaLoomViewBase::CTessaLoomViewBase() {
    std::lock_guard<std::recursive_mutex> lock(SkinList::Instance().Mutex());
    skin_ = SkinList::Instance().FindSkin(u"default");
}

CTessaLoomViewBase::~CTessaLoomViewBase() {
    DeleteOwnedChildren();
    gui_objects_.clear();
}

SkinInfo* CTessaLoomViewBase::GetSkin() { return skin_; }

void CTessaLoomViewBase::Detach() {
    CWndOb::Detach();
    gui_objects_.clear();
}

CTessaLoomViewVST::CTessaLoomViewVST() {
    SetFlag(VF_NO_SCROLLER, true);
    SetViewKind(kViewKindPanel);
}

CTessaLoomViewVST::~CTessaLoomViewVST() {
    // The tree goes first, while the window part still exists for the children to leave.
    DeleteOwnedChildren();
    Window::Destroy();
}

platform::window::Window* CTessaLoomViewVST::GetHostWnd() { return Exists() ? static_cast<Window*>(this) : nullptr; }

void CTessaLoomViewVST::Attach() {
    RECT r = CVisualOb::GetRect();
    if (!Exists() && parent_window_ != nullptr && parent_window_->Exists()) {
        using namespace platform::window;
        CreateChild(*parent_window_, RECT{0, 0, r.Width(), r.Height()}, 0, WS_VISIBLE);
    }
    if (child_ != nullptr) {
        child_->CalcLayout(r.Width(), r.Height());
        child_->SetRect(r);
    }
    CVisualOb::Attach();
}

void CTessaLoomViewVST::SetRect(const RECT& rect) {
    if (child_ != nullptr) child_->SetRect(rect);
    CWndOb::SetRect(rect);
}

SIZE CTessaLoomViewVST::GetMinimumSize() { return child_ != nullptr ? child_->GetMinimumSize() : CVisualOb::GetMinimumSize(); }

void CTessaLoomViewVST::OnPaint(platform::gfx::Canvas& dc) { PaintTiled(dc); }

void CTessaLoomViewVST::OnContextMenu(int screen_x, int screen_y) {
    if (GetCapturedVisual() != nullptr) return;
    POINT c = ScreenToClient(POINT{screen_x, screen_y});
    SetPointerAnchor(c);
    DispatchContextMenu(screen_x, screen_y, c.x, c.y);
}

void CTessaLoomViewVST::OnCommand(int id) {
    if (IsRoutedMenuCommand(id)) OnContextMenuCommandRange(id);
}

// The window's key handler and the visual's are one function here: a key with no visual to go
// to goes to the window of the view's child (a scrolling window scrolls with it), else to the
// key sink, and never back into this handler.
platform::window::Window* CTessaLoomViewVST::child_window() {
    CWndOb* w = child_ != nullptr ? child_->AsWndOb() : nullptr;
    return w != nullptr ? w->GetWnd() : nullptr;
}

void CTessaLoomViewVST::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (key == platform::window::VK_SHIFT) SetShiftDown(true);
    CVisualOb* f = GetFocusedVisual();
    if (f != nullptr && f != this)
        f->OnKeyDown(key, repeat, flags);
    else if (platform::window::Window* w = child_window())
        w->OnKeyDown(key, repeat, flags);
    else
        CVisualOb::OnKeyDown(key, repeat, flags);
}

void CTessaLoomViewVST::OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (key == platform::window::VK_SHIFT) SetShiftDown(false);
    CVisualOb* f = GetFocusedVisual();
    if (f != nullptr && f != this)
        f->OnKeyUp(key, repeat, flags);
    else if (platform::window::Window* w = child_window())
        w->OnKeyUp(key, repeat, flags);
    else
        CVisualOb::OnKeyUp(key, repeat, flags);
}

platform::window::Window::KeyWant CTessaLoomViewVST::WantsKeys() {
    CVisualOb* sink = GetKeySink();
    while (sink != nullptr && sink->GetParent() != nullptr) sink = sink->GetParent();
    return sink == this ? KeyWant::while_pointer_inside : KeyWant::none;
}

bool CTessaLoomViewVST::UsesKey(std::uint32_t vk) {
    CVisualOb* f = GetFocusedVisual();
    return f != nullptr && f != this && f->UsesKey(vk);
}

void CTessaLoomViewVST::OnCaptureLost() {
    // The window layer took the mouse away (a menu, another window): the visual holding it
    // lets go so that no drag stays half done.
    if (GetCapturedVisual() != nullptr) ReleaseOnFocusLoss();
}
