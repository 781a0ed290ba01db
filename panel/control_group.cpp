/*
 * Sizes a group to the bounding box of its children and holds it at a stored position in the view
 * around it. Attaching, removing a child and a child's change of rectangle all lead to Reposition,
 * which sets offset_, the corner of the box in the children's coordinates. Painting and
 * invalidation subtract offset_, so the children need not be moved when the box changes.
 * UpdateShown derives shown_ from the pins and the parent's view kind, and Paint and HitTest obey
 * it.
 */
#include "panel/control_group.h"

#include <algorithm>
#include <memory>

#include "document/CContainer.h"
#include "panel/CGroup.h"

namespace {

RECT union_of_children(CVisualOb& v) {
    RECT u;
    bool any = false;
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        RECT r = it->Current()->GetRect();
        // An empty child is left out, or its corner alone could stretch the box.
        if (r.IsEmpty()) continue;
        if (!any) {
            u = r;
            any = true;
            continue;
        }
        u = RECT{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
                 std::max(u.bottom, r.bottom)};
    }
    return u;
}

RECT shrink(RECT r, int by) {
    return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

}  // namespace

control_group::control_group(CContainer* container) : CMyView_base(container) {
    SetFlag(VF_OWNED, true);
}

void control_group::SetFocus() {
    CGroup::FocusFirstTabStop(this);
}

SIZE control_group::GetMinimumSize() {
    SIZE s{0, 0};
    for (CVisualOb* c : children_) {
        RECT r = c->GetRect();
        SIZE m = c->GetMinimumSize();
        // Measured from the group's origin: a child at left 10 with a minimum width of 50 needs
        // 60.
        s.cx = std::max(s.cx, r.left + m.cx);
        s.cy = std::max(s.cy, r.top + m.cy);
    }
    return s;
}

control_group_auto_size::control_group_auto_size(CContainer* container, POINT stored_position)
    : control_group(container), stored_(stored_position) {
    SetFlag(VF_FOLLOW_CHILD_SIZE | VF_MOUSE_TRANSPARENT, true);
    controls_on_parent_out_.Register(this, 0, new GuiPinUpdateDelegate_C(this, 0));
    controls_on_module_.Register(this, 1, new GuiPinUpdateDelegate_C(this, 1));
    controls_on_parent_in_.Register(this, 2, new GuiPinUpdateDelegate_C(this, 2));
    ignore_program_change_.Register(this, 3, nullptr);
    for (GuiPinIn<bool>* pin : {&controls_on_module_, &controls_on_parent_in_, &ignore_program_change_})
        pin->SetDefaultFromText(u"0");
    if (container != nullptr) controls_on_parent_out_.SetValueFromOwner(container->GetControlsOnParent());
}

control_group_auto_size::~control_group_auto_size() {
    DeleteOwnedChildren();
}

CVisualOb* control_group_auto_size::Create(Module_Info*) {
    return new control_group_auto_size(nullptr, POINT{0, 0});
}

CVisualOb* control_group_auto_size::HitTest(int x, int y, bool& hit) {
    if (!shown_) return nullptr;
    return control_group::HitTest(x, y, hit);
}

void control_group_auto_size::Paint(platform::gfx::Canvas& dc) {
    if (!shown_) return;
    // With offset_ (20, 30), a child's point (25, 40) is drawn at (5, 10) of the group.
    POINT old = dc.OffsetViewportOrg(-offset_.x, -offset_.y);
    DrawChildren(dc);
    dc.SetViewportOrg(old.x, old.y);
}

void control_group_auto_size::InvalidateRect(const RECT& rect) {
    RECT r = rect;
    // The rectangle arrives in the children's coordinates and gets the same shift as in Paint.
    r.Offset(-offset_.x, -offset_.y);
    control_group::InvalidateRect(r);
}

SIZE control_group_auto_size::CalcLayout(int, int) {
    // Walks a copy, so that a change to children_ brought about by SetRect does not upset the
    // loop.
    for (CVisualOb* c : std::list<CVisualOb*>(children_)) {
        SIZE s = c->CalcLayout(20000, 20000);
        RECT r = c->GetRect();
        c->SetRect(RECT{r.left, r.top, r.left + s.cx, r.top + s.cy});
    }
    RECT u = union_of_children(*this);
    offset_ = POINT{u.left, u.top};
    if (!u.IsEmpty()) {
        // The frames' margin is taken off again: a box (0, 0, 116, 66) becomes (8, 8, 108, 58), so
        // offset_ is (8, 8) and the size 100 by 50.
        u = shrink(u, kFrameMargin);
        offset_ = POINT{u.left, u.top};
    }
    cached_width_ = std::max(0, u.Width());
    cached_height_ = std::max(0, u.Height());
    return SIZE{cached_width_, cached_height_};
}

void control_group_auto_size::Attach() {
    control_group::Attach();
    // Reposition and UpdateShown return at once while VF_ATTACHED is unset, so both come after the
    // base call.
    Reposition();
    // The group starts as shown: becoming hidden moves its child windows away.
    shown_ = true;
    UpdateShown();
}

void control_group_auto_size::RemoveChild(CVisualOb* child) {
    CVisualOb::RemoveChild(child);
    Reposition();
}

void control_group_auto_size::OnChildRectChanged(CVisualOb*) {
    Reposition();
}

// Recomputes the box, resizes the group with its top left corner fixed, then closes any gap
// between its place in the view and stored_. The old size and offset are kept to decide at the end
// whether a repaint is needed.
void control_group_auto_size::Reposition() {
    if (!TestFlag(VF_ATTACHED)) return;
    const RECT old = rect_;
    const POINT old_offset = offset_;
    RECT u = union_of_children(*this);
    if (!u.IsEmpty()) u = shrink(u, kFrameMargin);
    offset_ = POINT{u.left, u.top};
    const int w = std::max(0, u.Width()), h = std::max(0, u.Height());
    if (w != old.Width() || h != old.Height()) {
        cached_width_ = w;
        cached_height_ = h;
        CPaintObject::SetRect(RECT{old.left, old.top, old.left + w, old.top + h});
    }
    CVisualOb* view = nullptr;
    for (CVisualOb* v = parent_; v != nullptr && view == nullptr; v = v->GetParent())
        if (dynamic_cast<CMyView_base*>(v) != nullptr) view = v;
    if (view != nullptr && parent_ != nullptr) {
        POINT p = parent_ == view ? POINT{rect_.left, rect_.top}
                                  : parent_->MapPointTo(view, POINT{rect_.left, rect_.top});
        // With no stored position yet, the present place is adopted and nothing moves.
        if (stored_.x == kUnknownPosition || stored_.y == kUnknownPosition) {
            stored_ = p;
        } else if (p.x != stored_.x || p.y != stored_.y) {
            const int dx = stored_.x - p.x, dy = stored_.y - p.y;
            // The visual to move is the ancestor directly below the view, so that everything
            // around the group moves with it. If the group itself lies directly in the view there
            // is none, and offset_ takes up the gap: for stored x 100 and present x 108, dx is -8,
            // offset_.x grows by 8 and the content is drawn 8 further left.
            CVisualOb* mover = nullptr;
            for (CVisualOb* v = parent_; v != nullptr && v != view; v = v->GetParent())
                if (v->GetParent() == view) mover = v;
            if (mover != nullptr)
                mover->MoveByUnsnapped(dx, dy);  // the group and its content keep their place
            else
                offset_ = POINT{offset_.x - dx, offset_.y - dy};
        }
    }
    if (rect_.Width() == old.Width() && rect_.Height() == old.Height() && offset_ == old_offset) return;
    RECT area = GetClientRect();
    RECT before{0, 0, old.Width(), old.Height()};
    // Covers the old and the new size, so that a group that shrank also clears the strip it left.
    area = RECT{std::min(area.left, before.left), std::min(area.top, before.top),
                std::max(area.right, before.right), std::max(area.bottom, before.bottom)};
    // The area is already in the group's coordinates, so the override, which would subtract
    // offset_, is bypassed.
    CPaintObject::InvalidateRect(area);
}

void control_group_auto_size::UpdateShown() {
    if (!TestFlag(VF_ATTACHED)) return;
    const bool was = shown_;
    // The out pin decides when it has listeners, otherwise the in pin of the same name does.
    const bool v = controls_on_parent_out_.HasListeners() ? controls_on_parent_out_.GetValue()
                                                          : controls_on_parent_in_.GetValue();
    const int kind = GetParent() != nullptr ? GetParent()->GetViewKind() : 0;
    shown_ = (kind == kViewKindPanel && v) || (kind == kViewKindStructure && controls_on_module_.GetValue());
    // The shift below is relative and must run only on a real change: hiding twice would put the
    // child windows 20000 away, and showing once would not bring them back.
    if (shown_ == was) return;
    const int d = shown_ ? -kHiddenOffset : kHiddenOffset;
    std::unique_ptr<it_visual_ob> it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) it->Current()->OnParentMoved(d, d);
    Invalidate(false);
}

void control_group_auto_size::OnGuiPinUpdate(int32_t pin_index, int32_t) {
    if (pin_index == 0 && container_ != nullptr)
        container_->SetControlsOnParent(controls_on_parent_out_.GetValue());
    if (pin_index == 0 || pin_index == 1 || pin_index == 2) UpdateShown();
}
