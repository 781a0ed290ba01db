#pragma once
// GroupLoose: children placed freely at their own positions, each at its measured size; the
// group is as large as the right and bottom edges of its children. A tab-stop container.

#include <list>

#include "panel/CPaintObject.h"

class GroupLoose : public CPaintObject {
public:
    GroupLoose() : CPaintObject(nullptr) {}
    ~GroupLoose() override { DeleteOwnedChildren(); }

    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    void SetFocus() override;
    void SetRect(const RECT& rect) override;
    SIZE GetMinimumSize() override;
    SIZE CalcLayout(int max_width, int max_height) override;

    // Moves the children so that the content starts at (0, 0) (content beyond 999 pixels is
    // moved by 999 only).
    void MoveChildrenToOrigin();

private:
    std::list<CVisualOb*> children_;
};
