/*
 * Checks trees of visual objects without a real display: the order of siblings, hit testing,
 * moving, invalidation, focus and capture, and painting through a window. Most tests build a small
 * tree of windowless nodes that record the calls they get, then compare the records or rectangles
 * with worked values. The painting tests put such nodes under a window on a headless screen; an
 * invalidated area is painted when the screen is updated, which leads through OnPaint and the
 * tiled painter to each node's Draw. Parents own the children added to them, so a test deletes a
 * node itself only after removing it from its parent.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "panel/CPaintObject.h"
#include "panel/CWndOb.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"

namespace {

// A windowless container of children in a list, with a settable layer and grid.
class Node : public CPaintObject {
public:
    explicit Node(std::string n, int layer = 100) : CPaintObject(nullptr), name(std::move(n)), layer_(layer) {}
    // The children have to go here: once the base destructor runs, children_ and the
    // NewChildIterator override no longer exist.
    ~Node() override { DeleteOwnedChildren(); }
    // Nothing else in Node changes children_, so the base class adds, removes and reorders
    // children through this iterator, and Order() reads the outcome straight from the list.
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    int GetLayer() override { return layer_; }
    int GetGridSize() override { return grid; }
    // Noted first and then passed on, so the base behaviour stays as it is while a test can count
    // the calls and look at the rectangles.
    void InvalidateRect(const RECT& r) override {
        invalidations.push_back(r);
        CPaintObject::InvalidateRect(r);
    }
    void OnChildRectChanged(CVisualOb* child) override {
        ++child_changes;
        CPaintObject::OnChildRectChanged(child);
    }
    void Draw(platform::gfx::Canvas& dc) override {
        if (draws != nullptr) {
            // Negated, the origin is the point of this node that falls on the canvas's top left
            // corner: an origin of (-4, -132) is recorded as (4, 132), the start of that tile.
            POINT o = dc.GetViewportOrg();
            draws->push_back(POINT{-o.x, -o.y});
        }
        // Zero means no fill, so a node cannot be made to paint plain black.
        if (colour != 0) dc.FillSolidRect(GetClientRect(), colour);
    }
    std::vector<std::string> Order() {
        std::vector<std::string> out;
        // The cast holds only while every child is a Node, as it is for all the trees built with
        // add().
        for (CVisualOb* c : children_) out.push_back(static_cast<Node*>(c)->name);
        return out;
    }

    std::string name;
    int grid = 1;
    int child_changes = 0;
    std::vector<RECT> invalidations;
    std::vector<POINT>* draws = nullptr;  // the viewport origin seen by Draw, negated
    platform::gfx::COLORREF colour = 0;

private:
    std::list<CVisualOb*> children_;
    int layer_;
};

// The node gets its rectangle while it still has no parent, and from AddOwnedChild on the parent
// owns it. The returned pointer is good until the node is deleted or its parent goes.
Node* add(Node& parent, const char* name, RECT r, int layer = 100) {
    auto* n = new Node(name, layer);
    n->SetRect(r);
    parent.AddOwnedChild(n);
    return n;
}

// The list runs from front to back, higher layers first, and a new child goes behind its equals: c
// lands after a but before b in layer 50. Bringing to front or sending to back moves a node only
// among those of its own layer, so c sent to the back still stays ahead of b.
TEST(VisualTree, LayersOrderChildrenAndBringToFrontOrBackKeepsLayers) {
    Node root("root");
    Node* a = add(root, "a", {0, 0, 10, 10}, 100);
    add(root, "b", {0, 0, 10, 10}, 50);
    Node* c = add(root, "c", {0, 0, 10, 10}, 100);
    EXPECT_EQ(root.Order(), (std::vector<std::string>{"a", "c", "b"}));
    c->BringToFront();
    EXPECT_EQ(root.Order(), (std::vector<std::string>{"c", "a", "b"}));
    c->SendToBack();
    EXPECT_EQ(root.Order(), (std::vector<std::string>{"a", "c", "b"}));
    a->SendToBack();
    EXPECT_EQ(root.Order(), (std::vector<std::string>{"c", "a", "b"}));
    root.RemoveChild(a);
    root.RemoveChild(a);  // not a child any more: nothing
    EXPECT_EQ(root.Order(), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(a->GetParent(), nullptr);
    // RemoveChild hands the node back without deleting it, so the test has to.
    delete a;
}

TEST(VisualTree, MouseTransparentNodeIsNeverHitButItsChildrenAre) {
    Node root("root");
    root.SetRect({0, 0, 200, 200});
    Node* glass = add(root, "glass", {10, 10, 110, 110});
    glass->SetFlag(VF_MOUSE_TRANSPARENT, true);
    Node* inner = add(*glass, "inner", {20, 20, 40, 40});
    Node* lone = add(root, "lone", {150, 150, 160, 160});
    lone->SetFlag(VF_MOUSE_TRANSPARENT, true);
    struct Case {
        int x, y;
        CVisualOb* expected;
    } cases[] = {
        {35, 35, inner},   // through the transparent node into its child
        {15, 15, &root},   // transparent node alone: the root takes it
        {155, 155, &root}, // childless transparent node
        {250, 250, nullptr},
    };
    for (const Case& c : cases) {
        bool hit = false;
        EXPECT_EQ(root.HitTest(c.x, c.y, hit), c.expected) << c.x << "," << c.y;
        // The hit flag must agree with the result: it is set when some node takes the point and
        // stays false for (250, 250), which lies outside the root.
        EXPECT_EQ(hit, c.expected != nullptr);
    }
}

TEST(VisualTree, MoveBySnapsTheCentreAndTopToTheParentsGrid) {
    struct Case {
        int dx, dy;
        bool moved;
        RECT after;
    } cases[] = {
        {3, 3, false, {12, 8, 20, 18}},
        {5, 5, false, {12, 8, 20, 18}},  // floor keeps centre 16, top 8
        {-1, -1, true, {4, 0, 12, 10}},
        {8, 0, true, {20, 8, 28, 18}},
        {-17, -9, true, {-12, -8, -4, 2}},  // negative values floor downwards
    };
    for (const Case& c : cases) {
        Node root("root");
        root.grid = 8;
        Node* n = add(root, "n", {12, 8, 20, 18});  // centre x 16, top 8
        // The horizontal centre and the top are moved, then floored to a multiple of 8. Moving by
        // -1, -1 takes centre 16 to 15 and so to 8, and top 8 to 7 and so to 0, which shifts the
        // rectangle by -8 both ways. The result is false when snapping leads back to the old
        // place, as with 5, 5.
        EXPECT_EQ(n->MoveBy(c.dx, c.dy), c.moved) << c.dx;
        EXPECT_EQ(n->GetRect(), c.after) << c.dx;
    }
}

TEST(VisualTree, KeepChildInViewLeavesEightPixelsInside) {
    struct Case {
        RECT child, after;
    } cases[] = {
        {{-100, 10, -50, 20}, {-42, 10, 8, 20}},   // entirely left
        {{250, 10, 300, 20}, {192, 10, 242, 20}},  // entirely right
        {{10, -60, 20, -40}, {10, -12, 20, 8}},    // above
        {{10, 10, 20, 20}, {10, 10, 20, 20}},      // inside: unchanged
    };
    for (const Case& c : cases) {
        Node root("root");
        root.SetRect({0, 0, 200, 100});
        Node* n = add(root, "n", c.child);
        // The child is shifted, never resized, until 8 pixels of it overlap the parent. One that
        // is 50 wide and off to the left gets right edge 8 and so left edge -42; off to the right
        // its left edge becomes 200 - 8 = 192.
        root.KeepChildInView(n);
        EXPECT_EQ(n->GetRect(), c.after);
    }
}

TEST(VisualTree, EqualRectChangesNothingAndAttachDetachTwiceIsHarmless) {
    Node root("root");
    root.SetRect({0, 0, 100, 100});
    root.Attach();
    Node* n = add(root, "n", {5, 5, 15, 15});
    n->Attach();
    // Setting up the tree may have caused invalidations of its own; they are dropped so that only
    // those from SetRect are counted.
    root.invalidations.clear();
    int changes = root.child_changes;
    n->SetRect({5, 5, 15, 15});
    EXPECT_EQ(root.child_changes, changes);
    EXPECT_TRUE(root.invalidations.empty());
    n->SetRect({6, 5, 16, 15});
    EXPECT_EQ(root.child_changes, changes + 1);
    ASSERT_EQ(root.invalidations.size(), 1u);
    EXPECT_EQ(root.invalidations[0], (RECT{5, 5, 16, 15}));  // union of old and new

    // Adding a child to a node that is already attached does not attach the child, which is why
    // Attach is called again.
    Node* late = add(*n, "late", {0, 0, 2, 2});
    n->Attach();  // attaches only the child that was not attached yet
    EXPECT_TRUE(late->TestFlag(VF_ATTACHED));
    n->Detach();
    n->Detach();
    EXPECT_FALSE(n->TestFlag(VF_ATTACHED));
    EXPECT_FALSE(late->TestFlag(VF_ATTACHED));
}

TEST(VisualTree, FocusAndCaptureAreForgottenWhenTheNodeGoes) {
    Node root("root");
    Node* n = add(root, "n", {0, 0, 10, 10});
    n->SetFlag(VF_FOCUSABLE, true);
    n->SetFocus();
    n->SetCapture();
    n->SetKeySink(n);
    // This deletes n while it holds the focus, the capture and the key sink. The root must answer
    // null for all three, or later input would go to a dead object.
    root.DeleteChild(n);
    EXPECT_EQ(root.GetFocusedVisual(), nullptr);
    EXPECT_EQ(root.GetCapturedVisual(), nullptr);
    EXPECT_EQ(root.GetKeySink(), nullptr);
}

// Each tree (an editor's panel) has its own focus, capture, key sink, menu target and anchor;
// a subtree moved to another tree takes along what pointed into it.
TEST(VisualTree, EachTreeKeepsItsOwnInputStateAndAMovedSubtreeTakesItsShare) {
    Node first("first"), second("second");
    Node* held = add(first, "held", {0, 0, 10, 10});
    Node* other = add(second, "other", {0, 0, 10, 10});
    held->SetFlag(VF_FOCUSABLE, true);
    held->SetFocus();
    held->SetCapture();
    held->SetKeySink(held);
    held->SetMenuTarget(held);
    held->SetPointerAnchor(POINT{3, 4});
    held->SetShiftDown(true);
    // The state is asked for at the root and at a child, since any node answers for the whole tree
    // it belongs to.
    for (CVisualOb* v : {static_cast<CVisualOb*>(&second), static_cast<CVisualOb*>(other)}) {
        EXPECT_EQ(v->GetFocusedVisual(), nullptr);
        EXPECT_EQ(v->GetCapturedVisual(), nullptr);
        EXPECT_EQ(v->GetKeySink(), nullptr);
        EXPECT_EQ(v->GetMenuTarget(), nullptr);
        EXPECT_EQ(v->GetPointerAnchor(), (POINT{0, 0}));
        EXPECT_FALSE(v->ShiftDown());
    }
    EXPECT_EQ(first.GetCapturedVisual(), held);
    EXPECT_EQ(first.GetPointerAnchor(), (POINT{3, 4}));
    // A move in the second tree goes to its own visuals, never to the one the first holds.
    other->SetCapture();
    EXPECT_EQ(first.GetCapturedVisual(), held);
    EXPECT_EQ(second.GetCapturedVisual(), other);
    // Released before the move, so that the capture found in the second tree later can only be the
    // one that held brings along.
    other->ReleaseMouse();

    // Moved into the second tree, the visual is that tree's focus, capture, sink and target.
    first.RemoveChild(held);
    // Once removed, held is the root of a tree of its own and keeps all four roles, while the tree
    // it left has none of them.
    for (CVisualOb* v : {static_cast<CVisualOb*>(&first), static_cast<CVisualOb*>(held)}) {
        SCOPED_TRACE(v == held ? "on its own" : "the tree it left");
        const CVisualOb* expected = v == held ? held : nullptr;
        EXPECT_EQ(v->GetFocusedVisual(), expected);
        EXPECT_EQ(v->GetCapturedVisual(), expected);
        EXPECT_EQ(v->GetKeySink(), expected);
        EXPECT_EQ(v->GetMenuTarget(), expected);
    }
    second.AddOwnedChild(held);
    EXPECT_EQ(second.GetFocusedVisual(), held);
    EXPECT_EQ(second.GetCapturedVisual(), held);
    EXPECT_EQ(second.GetKeySink(), held);
    EXPECT_EQ(second.GetMenuTarget(), held);
    second.DeleteChild(held);
    EXPECT_EQ(second.GetFocusedVisual(), nullptr);
    EXPECT_EQ(second.GetCapturedVisual(), nullptr);
    EXPECT_EQ(second.GetKeySink(), nullptr);
    EXPECT_EQ(second.GetMenuTarget(), nullptr);
}

// A window that is a visual object and paints its children tiled.
class TiledWindow : public platform::window::Window, public CWndOb {
public:
    ~TiledWindow() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    void OnPaint(platform::gfx::Canvas& dc) override { PaintTiled(dc); }

private:
    std::list<CVisualOb*> children_;
};

TEST(WindowBackedVisual, PaintTiledWalksTheClipBoxInTilesFromAMultipleOfFour) {
    platform::window::HeadlessScreen screen;
    TiledWindow view;
    view.CreateTopLevel(screen, RECT{0, 0, 400, 300}, platform::window::WS_VISIBLE);
    view.SetRect({0, 0, 400, 300});
    auto* background = new Node("bg");
    std::vector<POINT> draws;
    background->draws = &draws;
    background->SetRect({0, 0, 400, 300});
    view.AddOwnedChild(background);
    view.Attach();
    screen.Update();
    // The first update painted the whole window; only the tiles of the next one are of interest.
    draws.clear();
    view.Window::InvalidateRect(RECT{5, 5, 300, 140});
    screen.Update();
    std::vector<POINT> expected;
    // The clip box starts at 5, rounded down to 4, and tiles are 128 apart. Across, 4, 132 and 260
    // reach past 300; down, 4 and 132 reach past 140. Tiles are visited row by row.
    for (int y : {4, 132})
        for (int x : {4, 132, 260}) expected.push_back(POINT{x, y});
    EXPECT_EQ(draws, expected);
}

TEST(WindowBackedVisual, TiledPaintShowsChildrenBackToFrontInTheWindow) {
    platform::window::HeadlessScreen screen;
    TiledWindow view;
    view.CreateTopLevel(screen, RECT{0, 0, 300, 200}, platform::window::WS_VISIBLE);
    // The low layer keeps the background behind the other node, which has the default layer 100.
    // In the same layer the child added later would be the one behind.
    auto* bg = new Node("bg", 1);
    bg->colour = platform::gfx::RGB(0, 0, 255);
    bg->SetRect({0, 0, 300, 200});
    view.AddOwnedChild(bg);
    auto* front = new Node("front");
    front->colour = platform::gfx::RGB(255, 0, 0);
    front->SetRect({130, 120, 140, 140});  // straddles a tile edge
    view.AddOwnedChild(front);
    view.Attach();
    screen.Update();
    EXPECT_EQ(screen.Pixel(view, 10, 10), 0x0000FFu);
    // Row 127 is the last one of the upper tile and row 139 belongs to the tile below, so both
    // parts of the node are checked. Column 140 is already background, as the right edge is not
    // part of a rectangle.
    EXPECT_EQ(screen.Pixel(view, 130, 127), 0xFF0000u);
    EXPECT_EQ(screen.Pixel(view, 139, 139), 0xFF0000u);
    EXPECT_EQ(screen.Pixel(view, 140, 139), 0x0000FFu);
    // Screen mapping goes through the window.
    EXPECT_EQ(front->ToScreen(1, 1), (POINT{131, 121}));
}

TEST(WindowBackedVisual, TheTileIsInUseFromTheFirstWindowBackedVisualToTheLast) {
    // Counted from a baseline, so the test does not depend on other instances being gone.
    // Construction alone raises the count; neither window is ever created on a screen.
    int before = CWndOb::InstanceCount();
    {
        TiledWindow first;
        EXPECT_EQ(CWndOb::InstanceCount(), before + 1);
        {
            TiledWindow second;
            EXPECT_EQ(CWndOb::InstanceCount(), before + 2);
        }
        EXPECT_EQ(CWndOb::InstanceCount(), before + 1);
    }
    EXPECT_EQ(CWndOb::InstanceCount(), before);
}

}  // namespace
