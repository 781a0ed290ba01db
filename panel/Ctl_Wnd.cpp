/*
 * Frames a module on a view and keeps the frame and the module's rectangle in step. While the
 * module lives, its rectangle is the one that counts; the local copy serves only without a module.
 */
#include "panel/Ctl_Wnd.h"

#include "document/CUG.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/SystemColours.h"

Ctl_Wnd::Ctl_Wnd(CUG* owner, const RECT& rect) : CBorder(owner), module_(owner) {
    SetFlag(VF_OWNED | VF_DRAG_MOVABLE | VF_REPAINT_ON_SELECT | VF_HAS_TOOLTIP | VF_FOLLOW_CHILD_SIZE, true);
    rect_ = rect;
    if (owner != nullptr) {
        static_cast<Notifier*>(owner)->AddClient(this);
        SetFlag(VF_SELECTED, owner->IsSelected());
    }
}

void Ctl_Wnd::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    // Forgets the module before the base class handles the notice, so nothing later follows a dead
    // pointer.
    if (code == 8 && sender == static_cast<Notifier*>(module_)) module_ = nullptr;
    if (code == 35 && module_ != nullptr && sender == static_cast<Notifier*>(module_) && argument == GetViewKind()) {
        // Uses the base version on purpose: this class's SetRect would write the rectangle back to
        // the module.
        CBorder::SetRect(GetRect());
        return;
    }
    if (code == 10) return;
    // Nothing may touch a member after this call.
    CPaintObject::OnNotify(sender, code, argument);  // may delete this node (code 8)
}

RECT Ctl_Wnd::GetRect() {
    if (module_ == nullptr) return rect_;
    DocRect r;
    module_->GetViewRect(r, GetViewKind());
    return RECT{r.left, r.top, r.right, r.bottom};
}

void Ctl_Wnd::SetRect(const RECT& rect) {
    // The module notifies only on a change, so this does not come back.
    if (module_ != nullptr) module_->SetViewRect(GetViewKind(), DocRect{rect.left, rect.top, rect.right, rect.bottom});
    CBorder::SetRect(rect);
}

void Ctl_Wnd::Draw(platform::gfx::Canvas& dc) {
    // The background is filled first, so what the border draws lies on top of it.
    dc.FillSolidRect(GetClientRect(), platform::gfx::GetSysColor(platform::gfx::COLOR_BTNFACE));
    CBorder::Draw(dc);
}

void Ctl_Wnd::DoLButtonDblClk(std::uint32_t, int, int) {
    if (module_ != nullptr) module_->Open();
}
