// Grids, stacks, borders and grab frames: how they measure and place their children.

#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "panel/CBorder.h"
#include "panel/CGroup.h"
#include "panel/GroupLoose.h"
#include "panel/control_frame_grab.h"

namespace {

// A child of a natural size that shrinks to what it is offered.
class Box : public CPaintObject {
public:
    // Adds VF_OWNED to the caller's flags, because the tests create boxes with new and leave their
    // deletion to the parent that holds them.
    Box(int w, int h, std::uint32_t flags = 0) : CPaintObject(nullptr), w_(w), h_(h) {
        SetFlag(flags | VF_OWNED, true);
    }
    SIZE CalcLayout(int max_width, int max_height) override {
        return ClampLayoutSize(w_, h_, max_width, max_height, 0, 0);
    }

private:
    int w_, h_;
};

// Children in a list, front to back (the objects behind a frame).
class Plane : public CPaintObject {
public:
    Plane() : CPaintObject(nullptr) {}
    // The children go here and not in a base destructor: by then children_ would be gone and
    // NewChildIterator would no longer reach this class.
    ~Plane() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }

private:
    // Filled through the iterator above when the tests call AddOwnedChild; nothing else in the
    // class touches it.
    std::list<CVisualOb*> children_;
};

TEST(GridGroup, RowsTakeTheTallestChildWithGapsAndAStretchRowShrinks) {
    struct Case {
        const char* what;
        std::uint32_t row0_flags;
        int max_height;
        int height, row0;
    };
    // Each row adds a gap of 4 below it, so the natural height is 20 + 4 + 5 + 4 = 33. Offered 25,
    // a stretch row 0 gets what the gaps and row 1 leave: 25 - 8 - 5 = 12. Without the flag the
    // limit of 25 changes nothing.
    const Case cases[] = {
        {"default gaps", 0, 20000, 33, 20},
        {"stretch row 0 in 25", VF_STRETCH_ROW, 25, 25, 12},
        {"no stretch row: overflows", 0, 25, 33, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGroup g;
        g.AddGridChild(new Box(10, 10, c.row0_flags), 0, 0);
        g.AddGridChild(new Box(10, 20, c.row0_flags), 0, 1);
        g.AddGridChild(new Box(10, 5), 1, 0);
        const SIZE s = g.CalcLayout(20000, c.max_height);
        EXPECT_EQ(s.cy, c.height);
        // Row heights exclude the gap: 20 here, not 24.
        EXPECT_EQ(g.RowHeights()[0], c.row0);
        EXPECT_EQ(s.cx, (10 + 2) + (10 + 2));
    }
}

TEST(GridGroup, ChildrenAreCentredInTheirRowAndPlacedByColumn) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        RECT expect;
    };
    // Column 0 is 30 wide (a wider child below), row 0 is 20 high (a taller child beside).
    const Case cases[] = {
        {"plain: left of its column, centred in its row", 0, RECT{0, 5, 10, 15}},
        {"centred in its column", VF_CENTRE_IN_COLUMN, RECT{10, 5, 20, 15}},
        {"stretched to its row", VF_STRETCH_ROW, RECT{0, 0, 10, 20}},
        {"stretched to its column", VF_STRETCH_COLUMN, RECT{0, 5, 30, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGroup g;
        auto* probe = new Box(10, 10, c.flags);
        g.AddGridChild(probe, 0, 0);
        g.AddGridChild(new Box(10, 20), 0, 1);
        auto* below = new Box(30, 5);
        g.AddGridChild(below, 1, 0);
        const SIZE s = g.CalcLayout(20000, 20000);
        // The group sits at 100, 100 while the expected rectangles start near 0, since children
        // are placed relative to their group. Centring the 10 by 10 probe gives (30 - 10) / 2 = 10
        // across and (20 - 10) / 2 = 5 down.
        g.SetRect(RECT{100, 100, 100 + s.cx, 100 + s.cy});
        EXPECT_EQ(probe->GetRect(), c.expect);
        // The second column starts after the first and its gap, the second row after the first.
        EXPECT_EQ(below->GetRect().top, 20 + 4);
    }
}

TEST(GridGroup, AStackPutsEachChildInTheNextRowAndALeavingChildLeavesItsCell) {
    CGroupStack stack;
    auto* first = new Box(10, 10);
    auto* second = new Box(10, 10);
    auto* third = new Box(10, 10);
    for (CVisualOb* b :
         {static_cast<CVisualOb*>(first), static_cast<CVisualOb*>(second), static_cast<CVisualOb*>(third)})
        stack.AddChild(b);
    // Each row is 10 high plus a gap of 4, which puts the tops at 0, 14 and 28.
    const SIZE s = stack.CalcLayout(20000, 20000);
    stack.SetRect(RECT{0, 0, s.cx, s.cy});
    EXPECT_EQ(first->GetRect().top, 0);
    EXPECT_EQ(second->GetRect().top, 14);
    EXPECT_EQ(third->GetRect().top, 28);
    // A deleted child takes its cell with it: a later layout does not touch it, and its row
    // keeps only its gap.
    stack.DeleteChild(second);
    // No CalcLayout comes between the deletion and this call, so SetRect alone must bring the rows
    // up to date. The second pointer is dangling from here on.
    stack.SetRect(RECT{0, 0, 50, 80});
    EXPECT_EQ(third->GetRect().top, 14 + 4);
}

TEST(BorderGroup, KeepFlagsMakeTheBorderThreePixelsElseOne) {
    struct Case {
        std::uint32_t flags;
        int inset;
    };
    for (const Case& c : {Case{VF_KEEP_WIDTH, 3}, Case{VF_KEEP_HEIGHT, 3}, Case{0, 1}}) {
        SCOPED_TRACE(c.flags);
        CBorder border(nullptr);
        border.SetFlag(c.flags, true);
        auto* child = new Box(20, 10);
        border.AddOwnedChild(child);
        const SIZE s = border.CalcLayout(20000, 20000);
        // The extra parentheses keep the preprocessor from splitting the braced value at its
        // comma. With an inset of 3 the size is 26 by 16, with 1 it is 22 by 12.
        EXPECT_EQ(s, (SIZE{20 + 2 * c.inset, 10 + 2 * c.inset}));
        border.SetRect(RECT{5, 5, 5 + s.cx, 5 + s.cy});
        EXPECT_EQ(child->GetRect(), (RECT{c.inset, c.inset, c.inset + 20, c.inset + 10}));
    }
}

TEST(LooseGroup, MeasuresToItsChildrenAndMovesThemToTheOrigin) {
    GroupLoose g;
    auto* a = new Box(10, 10);
    auto* b = new Box(20, 5);
    a->SetRect(RECT{30, 40, 40, 50});
    b->SetRect(RECT{50, 60, 70, 65});
    g.AddOwnedChild(a);
    g.AddOwnedChild(b);
    // The size reaches from 0, 0 to the farthest right and bottom edges, 70 and 65, and so
    // includes the empty space before the children.
    EXPECT_EQ(g.CalcLayout(20000, 20000), (SIZE{70, 65}));
    // Both children move by the same amount, the smallest left and top (30 and 40), which keeps
    // their distance: b goes from 50, 60 to 20, 20.
    g.MoveChildrenToOrigin();
    EXPECT_EQ(a->GetRect(), (RECT{0, 0, 10, 10}));
    EXPECT_EQ(b->GetRect(), (RECT{20, 20, 40, 25}));
}

TEST(GrabFrame, ItsMarginIsNeverHitAndThePointFallsThrough) {
    Plane plane;
    auto* behind = new Box(200, 200);
    behind->SetRect(RECT{0, 0, 200, 200});
    plane.AddOwnedChild(behind);
    auto* frame = new control_frame_grab(nullptr, RECT{50, 50, 100, 100});
    auto* inside = new Box(50, 50);
    frame->AddOwnedChild(inside);
    plane.AddOwnedChild(frame);
    // The box behind covers the whole frame, so if it stayed in front it would take the hit at 60,
    // 60 as well.
    frame->BringToFront();
    // This is the inner rectangle 50 to 100 widened by 8 on each side; 45, 45 lies in that margin.
    frame->SetRect(RECT{42, 42, 108, 108});
    bool hit = false;
    EXPECT_EQ(plane.HitTest(45, 45, hit), behind);  // in the margin
    EXPECT_EQ(plane.HitTest(60, 60, hit), inside);  // on the child
}

}  // namespace
