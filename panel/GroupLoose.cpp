/*
 * Places children at their own left and top and gives each its measured size. Layout goes in two
 * passes: CalcLayout measures the children and caches the group's extent, then SetRect reads the
 * children's cached sizes, so measuring has to come first.
 */
#include "panel/GroupLoose.h"

#include <algorithm>
#include <vector>

#include "panel/CGroup.h"

void GroupLoose::SetFocus() {
    CGroup::FocusFirstTabStop(this);
}

SIZE GroupLoose::GetMinimumSize() {
    SIZE s{0, 0};
    for (CVisualOb* c : children_) {
        RECT r = c->GetRect();
        SIZE cached = c->GetCachedSize();
        // A child at left 10 with a cached width of 50 needs a cx of 60.
        s.cx = std::max(s.cx, r.left + cached.cx);
        s.cy = std::max(s.cy, r.top + cached.cy);
    }
    return s;
}

SIZE GroupLoose::CalcLayout(int max_width, int max_height) {
    for (CVisualOb* c : children_) c->CalcLayout(max_width, max_height);
    SIZE s = GetMinimumSize();
    cached_width_ = s.cx;
    cached_height_ = s.cy;
    return s;
}

void GroupLoose::SetRect(const RECT& rect) {
    CPaintObject::SetRect(rect);
    // The copy keeps the loop valid if a child's SetRect removes an entry from children_.
    const std::vector<CVisualOb*> children(children_.begin(), children_.end());
    for (CVisualOb* c : children) {
        RECT r = c->GetRect();
        SIZE s = c->GetCachedSize();
        c->SetRect(RECT{r.left, r.top, r.left + s.cx, r.top + s.cy});
    }
}

void GroupLoose::MoveChildrenToOrigin() {
    int left = 999, top = 999;
    for (CVisualOb* c : children_) {
        left = std::min(left, c->GetRect().left);
        top = std::min(top, c->GetRect().top);
    }
    const std::vector<CVisualOb*> children(children_.begin(), children_.end());
    for (CVisualOb* c : children) c->MoveByUnsnapped(-left, -top);
}
