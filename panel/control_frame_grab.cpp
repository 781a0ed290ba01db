/*
 * Keeps a fixed margin between a frame and its one child in both directions. A rectangle set on
 * the frame reaches the child shrunk by the margin, and a rectangle the child takes comes back
 * through OnChildRectChanged grown by it. CalcLayout only measures: it places nothing.
 */
#include "panel/control_frame_grab.h"

#include <algorithm>

#include "document/CDocOb.h"

control_frame_grab::control_frame_grab(CDocOb* owner, const RECT& rect) : CPaintObject(owner) {
    SetFlag(VF_OWNED | VF_DRAG_MOVABLE | VF_REPAINT_ON_SELECT, true);
    rect_ = RECT{rect.left - kMargin, rect.top - kMargin, rect.right + kMargin, rect.bottom + kMargin};
}

control_frame_grab::~control_frame_grab() { DeleteOwnedChildren(); }

void control_frame_grab::SetSelected(bool on) {
    CPaintObject::SetSelected(on);
    if (child_ != nullptr) child_->SetSelected(on);
}

void control_frame_grab::SetRect(const RECT& rect) {
    CPaintObject::SetRect(rect);
    // The child's place is relative to the frame: a frame 116 wide and 66 high gives it (8, 8,
    // 108, 58).
    if (child_ != nullptr) child_->SetRect(RECT{kMargin, kMargin, rect.Width() - kMargin, rect.Height() - kMargin});
}

SIZE control_frame_grab::CalcLayout(int, int) {
    SIZE s{0, 0};
    if (child_ != nullptr) s = child_->CalcLayout(20000, 20000);
    if (owner_ != nullptr) {
        DocRect r;
        owner_->GetViewRect(r, GetViewKind());
        // A kept dimension comes from the owner's stored rectangle, unless that is still 0.
        if (r.right - r.left != 0 && TestFlag(VF_KEEP_WIDTH)) s.cx = r.right - r.left;
        if (r.bottom - r.top != 0 && TestFlag(VF_KEEP_HEIGHT)) s.cy = r.bottom - r.top;
    }
    cached_width_ = s.cx + 2 * kMargin;
    cached_height_ = s.cy + 2 * kMargin;
    return SIZE{cached_width_, cached_height_};
}

void control_frame_grab::OnChildRectChanged(CVisualOb* child) {
    RECT c = child->GetRect();
    int w = c.Width() + 2 * kMargin, h = c.Height() + 2 * kMargin;
    if (child->TestFlag(VF_KEEP_WIDTH) || child->TestFlag(VF_KEEP_HEIGHT)) {
        // Only grows.
        w = std::max(w, rect_.Width());
        h = std::max(h, rect_.Height());
    }
    RECT r{rect_.left, rect_.top, rect_.left + w, rect_.top + h};
    if (r == rect_) return;
    // The base version is called because SetRect of this class would set the child's rectangle
    // again from within the child's own change.
    CPaintObject::SetRect(r);
}
