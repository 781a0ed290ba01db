/*
 * Turns changes of a windowless object into repaints of its parent. A changed area climbs from
 * parent to parent, shifted into the coordinates of the next, until an override of InvalidateRect
 * takes it or a detached object stops it. own_rect_ is the area used for this; Attach and SetRect
 * keep it equal to the placed rectangle. The Tab and RETURN keys move the focus through the same
 * parent chain.
 */
#include "panel/CPaintObject.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "panel/CWndOb.h"
#include "platform/window/Window.h"


void CPaintObject::invalidate_own_in_parent() {
    if (parent_ != nullptr) parent_->InvalidateRect(own_rect_);
}

void CPaintObject::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    if (code == 9 || code == 36) {
        // Compared before the inherited handler runs, since that may already change the selection.
        bool differed = IsSelected() != (argument != 0);
        CVisualOb::OnNotify(sender, code, argument);
        if (differed && TestFlag(VF_REPAINT_ON_SELECT) && parent_ != nullptr) invalidate_own_in_parent();
        return;
    }
    CVisualOb::OnNotify(sender, code, argument);  // may delete this node (code 8)
}

void CPaintObject::Invalidate(bool) { invalidate_own_in_parent(); }

void CPaintObject::Paint(platform::gfx::Canvas& dc) {
    Draw(dc);
    DrawChildren(dc);
}

void CPaintObject::BringToFront() {
    CVisualOb::BringToFront();
    invalidate_own_in_parent();
}

void CPaintObject::SendToBack() {
    CVisualOb::SendToBack();
    invalidate_own_in_parent();
}

// While a real window holds the focus, the keys go to that window, so the host window takes the
// window focus back first.
void CPaintObject::SetFocus() {
    CVisualOb* focused = GetFocusedVisual();
    if (focused != nullptr && focused->AsWndOb() != nullptr) {
        if (CWndOb* host = FindHostWndOb()) host->GiveWindowFocus();
    }
    CVisualOb::SetFocus();
}

void CPaintObject::SetSelected(bool on) {
    if (on == IsSelected()) return;
    CVisualOb::SetSelected(on);
    invalidate_own_in_parent();
}

// The flag is tested before the inherited Detach, while it still tells whether the object was on
// show.
void CPaintObject::Detach() {
    if (TestFlag(VF_ATTACHED)) invalidate_own_in_parent();
    CVisualOb::Detach();
}

void CPaintObject::Attach() {
    own_rect_ = rect_;
    CVisualOb::Attach();
    invalidate_own_in_parent();
}

// Repaints the old and new areas as one rectangle: 0,0,10,10 and 20,5,30,15 give 0,0,30,15. An
// empty rectangle is left out, as it would stretch the area to its corner.
void CPaintObject::SetRect(const RECT& rect) {
    if (rect == own_rect_) return;
    RECT old = own_rect_;
    RECT both = old;
    if (both.IsEmpty())
        both = rect;
    else if (!rect.IsEmpty())
        both = RECT{std::min(old.left, rect.left), std::min(old.top, rect.top), std::max(old.right, rect.right), std::max(old.bottom, rect.bottom)};
    own_rect_ = rect;
    RECT before = rect_;
    CVisualOb::SetRect(rect);
    int dx = rect.left - before.left, dy = rect.top - before.top;
    // Children are told of a move but not of a mere change of size.
    if (dx != 0 || dy != 0) {
        std::unique_ptr<it_visual_ob> it(NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next()) it->Current()->OnParentMoved(dx, dy);
    }
    if (TestFlag(VF_ATTACHED) && parent_ != nullptr) parent_->InvalidateRect(both);
}

// For an object at 100,50 the area 2,3,12,13 becomes 102,53,112,63 in the parent.
void CPaintObject::InvalidateRect(const RECT& rect) {
    if (!TestFlag(VF_ATTACHED) || parent_ == nullptr) return;
    RECT r = rect;
    r.Offset(own_rect_.left, own_rect_.top);
    parent_->InvalidateRect(r);
}

// Shift reverses Tab (9), while RETURN (13) walks forwards regardless.
void CPaintObject::DoChar(std::uint32_t ch, std::uint32_t, std::uint32_t) {
    if (ch == 9)
        TabWalk(this, !ShiftDown());
    else if (ch == 13)
        TabWalk(this, true);
}

// Forwards, takes the sibling with the smallest tab order above the current one; backwards mirrors
// this. With orders 1, 3, 7 the walk goes from 3 to 7; from 7 there is no candidate, so it climbs
// to the parent and searches there. Negative orders are skipped, and a parent with one ends the
// climb.
void CPaintObject::TabWalk(CVisualOb* from, bool forward) {
    CVisualOb* v = from;
    CVisualOb* wrap = nullptr;
    while (v->GetParent() != nullptr) {
        CVisualOb* parent = v->GetParent();
        CVisualOb* candidate = nullptr;
        // Reset at each level, so the wrap target belongs to the last level searched.
        wrap = nullptr;
        int mine = v->GetTabOrder();
        std::unique_ptr<it_visual_ob> it(parent->NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next()) {
            CVisualOb* c = it->Current();
            int t = c->GetTabOrder();
            if (t < 0) continue;
            if (forward) {
                if (t > mine && (candidate == nullptr || t < candidate->GetTabOrder())) candidate = c;
                if (wrap == nullptr || t < wrap->GetTabOrder()) wrap = c;
            } else {
                if (t < mine && (candidate == nullptr || t > candidate->GetTabOrder())) candidate = c;
                if (wrap == nullptr || t > wrap->GetTabOrder()) wrap = c;
            }
        }
        if (candidate != nullptr) {
            candidate->SetFocus();
            return;
        }
        if (parent->GetTabOrder() < 0) break;
        v = parent;
    }
    CWndOb* host = v->FindHostWndOb();
    if (wrap != nullptr) {
        // When the wrap target already has the focus, the host takes it first and then hands it
        // back.
        if (wrap == from->GetFocusedVisual() && host != nullptr) host->SetFocus();
        wrap->SetFocus();
    } else if (host != nullptr) {
        host->SetFocus();
    }
}
