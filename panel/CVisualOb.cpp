/*
 * Provides the default behaviour of a tree node: input, focus, dragging, stacking, layout, drawing
 * and lifetime. A mouse press goes to the node that HitTest finds; focus requests, menu commands
 * and size changes then climb through parent_ until a node handles them, while attaching, layout
 * and drawing descend through child iterators. Focus, capture and double-click state sit in one
 * PanelInput at the root, so linking or unlinking a subtree has to merge or split that state.
 * Loops that may relink or delete children first copy the pointers into a vector, since the
 * iterator walks the live list.
 */
#include "panel/CVisualOb.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "document/CDocOb.h"
#include "document/IDocument.h"
#include "engine/it_enum_list.h"
#include "panel/CWndOb.h"
#include "panel/ContextMenuBuilder.h"
#include "panel/PanelInput.h"
#include "platform/Clock.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"

// Shared by the trees of the whole process, unlike the input state, so replacing it affects each
// of them.
CVisualOb::ClockFn CVisualOb::clock_ = &platform::monotonic_ms;

namespace {

using Iter = std::unique_ptr<it_visual_ob>;

// floor(a / b) for b > 0, negative values included.
int floor_div(int a, int b) {
    // Division truncates toward zero, so a negative value with a remainder needs one more step
    // down: -3 / 8 gives 0 and becomes -1, while -16 / 8 stays -2. Without it, grid cells on both
    // sides of zero would merge into one.
    int q = a / b;
    if ((a % b) != 0 && a < 0) --q;
    return q;
}

}  // namespace

CVisualOb::CVisualOb(CDocOb* owner) : owner_(owner) {}

// Forget is reached through parent_, so the parent must still be alive here or the node already
// unlinked. Children are not deleted here; DeleteChild removes the owned ones beforehand.
CVisualOb::~CVisualOb() {
    // The Notifiable part leaves every notifier it is attached to (the owner's among them).
    if (PanelInput* input = FindInput()) input->Forget(this);
}

// Lookup that never creates the state; the getters use it and fall back to null, false or a zero
// point when nothing has been stored yet.
PanelInput* CVisualOb::FindInput() {
    CVisualOb* root = this;
    while (root->parent_ != nullptr) root = root->parent_;
    return root->input_.get();
}

// Creates the state at the root on first use. The setters come through here, so even storing null
// creates it.
PanelInput& CVisualOb::Input() {
    CVisualOb* root = this;
    while (root->parent_ != nullptr) root = root->parent_;
    if (!root->input_) root->input_ = std::make_unique<PanelInput>();
    return *root->input_;
}

CVisualOb* CVisualOb::GetFocusedVisual() {
    PanelInput* input = FindInput();
    return input != nullptr ? input->focused : nullptr;
}

CVisualOb* CVisualOb::GetKeySink() {
    PanelInput* input = FindInput();
    return input != nullptr ? input->key_sink : nullptr;
}

void CVisualOb::SetKeySink(CVisualOb* v) { Input().key_sink = v; }

CVisualOb* CVisualOb::GetCapturedVisual() {
    PanelInput* input = FindInput();
    return input != nullptr ? input->captured : nullptr;
}

CVisualOb* CVisualOb::GetMenuTarget() {
    PanelInput* input = FindInput();
    return input != nullptr ? input->menu_target : nullptr;
}

void CVisualOb::SetMenuTarget(CVisualOb* v) { Input().menu_target = v; }

POINT CVisualOb::GetPointerAnchor() {
    PanelInput* input = FindInput();
    return input != nullptr ? input->pointer_anchor : POINT{};
}

void CVisualOb::SetPointerAnchor(POINT p) { Input().pointer_anchor = p; }

bool CVisualOb::ShiftDown() {
    PanelInput* input = FindInput();
    return input != nullptr && input->shift_down;
}

void CVisualOb::SetShiftDown(bool down) { Input().shift_down = down; }

ContextMenuBuilder& CVisualOb::ContextMenu() { return Input().menu; }

void CVisualOb::set_captured(CVisualOb* v) { Input().captured = v; }

void CVisualOb::set_focused(CVisualOb* v) { Input().focused = v; }

// Null restores the default monotonic clock, so Now never calls through a null pointer.
void CVisualOb::SetClock(ClockFn clock) { clock_ = clock != nullptr ? clock : &platform::monotonic_ms; }

std::int64_t CVisualOb::Now() { return clock_(); }

void CVisualOb::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    switch (code) {
    case notify_code::going_away: {
        sender->RemoveClient(this);
        // The owner is converted to its Notifier base before comparing, because sender is a
        // Notifier pointer. Other senders are merely unsubscribed from.
        Notifier* owner_notifier = owner_ != nullptr ? static_cast<Notifier*>(owner_) : nullptr;
        if (sender == owner_notifier) {
            owner_ = nullptr;  // it is going away: nothing may call it any more
            if (parent_ != nullptr) parent_->DeleteChild(this);  // this node is gone after this line
        }
        return;
    }
    case 9:
        SetSelected(argument != 0);
        return;
    case 51:
    case 55: {
        // BringToFront and SendToBack unlink and reinsert children in the list being walked, so
        // the matches are gathered first. A handle of -1 is what a child without an owner reports,
        // hence it must not match.
        std::vector<CVisualOb*> matches;
        Iter it(NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next()) {
            CVisualOb* c = it->Current();
            if (c->TestFlag(VF_ATTACHED) && c->GetOwnerHandle() == argument && argument != -1)
                matches.push_back(c);
        }
        for (CVisualOb* c : matches) {
            if (code == 51)
                c->BringToFront();
            else
                c->SendToBack();
        }
        return;
    }
    default: return;
    }
}

POINT CVisualOb::GetScrollOrigin() { return POINT{0, 0}; }

std::u16string CVisualOb::GetToolTipText() {
    // Climbs as long as each node carries the flag; the first one without it answers with its own
    // text, which is empty by default.
    if (TestFlag(VF_PARENT_TOOLTIP) && parent_ != nullptr) return parent_->GetToolTipText();
    return {};
}

SkinInfo* CVisualOb::GetSkin() { return parent_ != nullptr ? parent_->GetSkin() : nullptr; }

it_visual_ob* CVisualOb::NewChildIterator() { return new it_visual_ob_list_empty; }

platform::window::Window* CVisualOb::GetHostWnd() { return parent_ != nullptr ? parent_->GetHostWnd() : nullptr; }

void CVisualOb::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    // Forwards the key to the sink unless this node is the sink, which would otherwise call itself
    // without end.
    CVisualOb* sink = GetKeySink();
    if (sink != nullptr && sink != this) sink->OnKeyDown(key, repeat, flags);
}

void CVisualOb::OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    CVisualOb* sink = GetKeySink();
    if (sink != nullptr && sink != this) sink->OnKeyUp(key, repeat, flags);
}

void CVisualOb::OnChar(std::uint32_t, std::uint32_t, std::uint32_t) {}

// Takes a point in this node's content coordinates, removes its scroll and adds its position in
// the parent, then lets the parent do the same. With left 30 and scroll 10, x = 5 becomes 25 in
// the parent's content.
POINT CVisualOb::ToScreen(int x, int y) {
    POINT s = GetScrollOrigin();
    POINT p{x + rect_.left - s.x, y + rect_.top - s.y};
    return parent_ != nullptr ? parent_->ToScreen(p.x, p.y) : p;
}

void CVisualOb::SetCapture() {
    // The parent goes first because its base version records itself as captured; this node writes
    // last and so ends up as the captured one.
    if (parent_ != nullptr) parent_->SetCapture();
    set_captured(this);
}

void CVisualOb::KillFocus() {
    // Clears the focus only if this node still holds it, so a late call cannot take it from
    // another visual.
    if (GetFocusedVisual() == this) set_focused(nullptr);
}

// Keeps at least 8 pixels of the child inside the client area on each axis. For a client width of
// 0 to 100 and a child at 120 to 150, dx is -(120 + 8 - 100) = -28, which puts its left edge at
// 92.
void CVisualOb::KeepChildInView(CVisualOb* child) {
    RECT c = GetClientRect();
    RECT r = child->GetRect();
    int dx = std::max(0, c.left + 8 - r.right) - std::max(0, r.left + 8 - c.right);
    int dy = std::max(0, c.top + 8 - r.bottom) - std::max(0, r.top + 8 - c.bottom);
    if (dx != 0 || dy != 0) {
        r.Offset(dx, dy);
        child->SetRect(r);
    }
}

// Returns the deepest visual under the point, trying children front to back so that the topmost
// wins. The incoming point is relative to this node; the scroll origin turns it into content
// coordinates for the children. hit is only ever set to true, so the caller must clear it first.
CVisualOb* CVisualOb::HitTest(int x, int y, bool& hit) {
    POINT s = GetScrollOrigin();
    int px = x + s.x, py = y + s.y;
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        CVisualOb* c = it->Current();
        RECT r = c->GetRect();
        if (!r.Contains(px, py)) continue;
        if (CVisualOb* found = c->HitTest(px - r.left, py - r.top, hit)) return found;
    }
    // Tested after the children, so a mouse-transparent container still lets its children be hit.
    if (!ContainsPoint(POINT{x, y}) || TestFlag(VF_MOUSE_TRANSPARENT)) return nullptr;
    hit = true;
    return this;
}

int CVisualOb::GetViewKind() { return parent_ != nullptr ? parent_->GetViewKind() : 0; }

// Snaps the horizontal centre and the top edge, not the left edge, to the parent's grid, rounding
// down. With grid 8, a centre of 20 moved by 5 gives 25, snapped to 24, so the rectangle shifts by
// 4. Returns false when snapping leaves the position unchanged.
bool CVisualOb::MoveBy(int dx, int dy) {
    int g = parent_ != nullptr ? std::max(1, parent_->GetGridSize()) : 1;
    int cx = (rect_.left + rect_.right) / 2;
    int top = rect_.top;
    int new_cx = floor_div(cx + dx, g) * g;
    int new_top = floor_div(top + dy, g) * g;
    if (new_cx == cx && new_top == top) return false;
    RECT r = rect_;
    r.Offset(new_cx - cx, new_top - top);
    SetRect(r);
    return true;
}

// Offers the drop to the first unselected child under the point; selected children are skipped
// because they are the ones being dragged. The point is used as content coordinates, with no
// scroll origin added.
void CVisualOb::DropAt(int x, int y) {
    KeepSelectedInView();
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        CVisualOb* c = it->Current();
        RECT r = c->GetRect();
        if (!c->IsSelected() && c->ContainsPoint(POINT{x - r.left, y - r.top})) {
            c->OnDropOnto(this);
            return;
        }
    }
}

// Offers the focus to the child, then climbs. Once a child has taken it, take turns false and the
// remaining ancestors just see the request pass; if nobody took it, the root focuses itself.
void CVisualOb::RequestFocus(CVisualOb* child, bool take) {
    if (take && child != nullptr && child->CanTakeFocus()) {
        child->SetFocus();
        take = false;
    }
    if (parent_ != nullptr)
        parent_->RequestFocus(this, take);
    else if (take)
        SetFocus();
}

void CVisualOb::OnChildMouseUp(CVisualOb* child) {
    (void)child;
    if (parent_ != nullptr) parent_->OnChildMouseUp(this);
}

void CVisualOb::OnLButtonDown(std::uint32_t flags, int x, int y) {
    std::int64_t now = Now();
    // A press less than 200 ms after the stored one is a double click and does not renew the
    // stored time. Presses at 1000 and 1150 give one double click, and a press at 1210 counts as a
    // new single click.
    PanelInput& input = Input();
    // A clock that went back (or a press long ago) never makes a double click.
    if (input.pressed_before && now >= input.last_press_ms && now - input.last_press_ms < 200) {
        OnLButtonDblClk(flags, x, y);
        return;
    }
    input.last_press_ms = now;
    input.pressed_before = true;
    if (parent_ != nullptr) parent_->RequestFocus(this, true);
}

void CVisualOb::OnLButtonUp(std::uint32_t, int, int) {
    // The capture is dropped before the parents hear of the release, so their handlers see the
    // drag as finished.
    if (GetCapturedVisual() == this) ReleaseMouse();
    if (parent_ != nullptr) parent_->OnChildMouseUp(this);
}

void CVisualOb::OnMouseMove(std::uint32_t, int x, int y) {
    // Dragging needs the capture, so plain hovering moves nothing. The step is measured from the
    // stored anchor, which is not advanced here.
    if (GetCapturedVisual() != this) return;
    const POINT anchor = GetPointerAnchor();
    int dx = x - anchor.x, dy = y - anchor.y;
    if (dx == 0 && dy == 0) return;
    if (CWndOb* host = FindHostWndOb()) {
        POINT ignored;
        host->GetDragScrollOffset(ignored);
    }
    if (parent_ != nullptr) parent_->DragSelection(dx, dy);
}

namespace {

// Unlinks `child` from `parent` through the iterator; false when it is not a child.
bool unlink(CVisualOb* parent, CVisualOb* child) {
    // Find leaves the iterator on the child, which RemoveCurrent relies on. parent_ and the input
    // state stay untouched, so a restacked child keeps its focus and capture.
    Iter it(parent->NewChildIterator());
    if (!it->Find(child)) return false;
    it->RemoveCurrent();
    return true;
}

}  // namespace

// Moves this node ahead of its own layer but never past a higher one. Among siblings with layers
// 200, 100, 100 and 50, a node of layer 100 goes in right after the 200. If no sibling has an
// equal or lower layer, it becomes the tail.
void CVisualOb::BringToFront() {
    if (parent_ == nullptr || !unlink(parent_, this)) return;
    int layer = GetLayer();
    Iter it(parent_->NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        if (it->Current()->GetLayer() <= layer) {
            it->InsertBefore(this);
            RaiseWindows();
            return;
        }
    }
    it->AddTail(this);
    RaiseWindows();
}

// Mirror of BringToFront: searching from the back, it lands behind the last sibling whose layer is
// equal or higher, or at the head if there is none.
void CVisualOb::SendToBack() {
    if (parent_ == nullptr || !unlink(parent_, this)) return;
    int layer = GetLayer();
    Iter it(parent_->NewChildIterator());
    for (it->Last(); !it->IsDone(); it->Previous()) {
        if (it->Current()->GetLayer() >= layer) {
            it->InsertAfter(this);
            LowerWindows();
            return;
        }
    }
    it->AddHead(this);
    LowerWindows();
}

void CVisualOb::RaiseWindows() {
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) it->Current()->RaiseWindows();
}

void CVisualOb::LowerWindows() {
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) it->Current()->LowerWindows();
}

void CVisualOb::SetFocus() {
    CVisualOb* old = GetFocusedVisual();
    if (old == this) return;
    // The old holder is told while it is still recorded as focused, since KillFocus checks for
    // that.
    if (old != nullptr) old->KillFocus();
    set_focused(this);
}

void CVisualOb::SetSelected(bool on) {
    // The flag changes before the owner is told, so if the owner answers with a selection
    // notification of the same value, it ends here instead of looping.
    if (on == IsSelected()) return;
    SetFlag(VF_SELECTED, on);
    if (owner_ != nullptr) owner_->SetSelected(on, false);
}

void CVisualOb::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    if (parent_ != nullptr) parent_->AddContextMenuItems(builder, x, y);
}

void CVisualOb::OnContextMenuCommand(int id, int x, int y) {
    // Ids 35300 to 38300, both ends included, bypass the owner and climb to the parent; other ids
    // stop at the first node with an owner. The point is shifted at each step to remain relative
    // to the receiving node.
    if (owner_ != nullptr && (id < 35300 || id > 38300)) {
        owner_->OnMenuCommand(GetViewKind(), id);
        return;
    }
    if (parent_ != nullptr) {
        POINT mine = ToScreen(0, 0);
        POINT theirs = parent_->ToScreen(0, 0);
        parent_->OnContextMenuCommand(id, x + mine.x - theirs.x, y + mine.y - theirs.y);
    }
}

void CVisualOb::OnParentMoved(int dx, int dy) {
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) it->Current()->OnParentMoved(dx, dy);
}

// Children are detached before the node's own flag is cleared, the reverse of Attach, which sets
// its own flag first and skips children already attached.
void CVisualOb::Detach() {
    if (!TestFlag(VF_ATTACHED)) return;
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) it->Current()->Detach();
    SetFlag(VF_ATTACHED, false);
}

void CVisualOb::Attach() {
    SetFlag(VF_ATTACHED, true);
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (!it->Current()->TestFlag(VF_ATTACHED)) it->Current()->Attach();
}

void CVisualOb::SetRect(const RECT& rect) {
    // The equality test also ends the chain of resizes that OnChildRectChanged can start up the
    // tree.
    if (rect == rect_) return;
    rect_ = rect;
    if (parent_ != nullptr) parent_->OnChildRectChanged(this);
}

bool CVisualOb::ContainsPoint(POINT p) { return GetClientRect().Contains(p.x, p.y); }

// By default the children are laid out but the node itself claims no space; a node with a size of
// its own has to override this.
SIZE CVisualOb::CalcLayout(int max_width, int max_height) {
    Iter it(NewChildIterator());
    for (it->Last(); !it->IsDone(); it->Previous()) it->Current()->CalcLayout(max_width, max_height);
    cached_width_ = 0;
    cached_height_ = 0;
    return SIZE{0, 0};
}

void CVisualOb::AddChild(CVisualOb* child) {
    int layer = child->GetLayer();
    Iter it(NewChildIterator());
    bool placed = false;
    for (it->First(); !it->IsDone(); it->Next()) {
        // The strict comparison puts a new child behind existing ones of the same layer: a 100
        // joining 200, 100, 50 goes just before the 50.
        if (it->Current()->GetLayer() < layer) {
            it->InsertBefore(child);
            placed = true;
            break;
        }
    }
    if (!placed) it->AddTail(child);
    child->parent_ = this;
    // A tree joining this one brings its input state along.
    if (child->input_) {
        // Moved out of the child so that the state remains at the root alone; the child is no
        // longer one.
        std::unique_ptr<PanelInput> joining = std::move(child->input_);
        Input().Adopt(*joining);
    }
}

void CVisualOb::RemoveChild(CVisualOb* child) {
    if (!unlink(this, child)) return;
    // What points into the subtree leaves with it (its root keeps it).
    std::unique_ptr<PanelInput> taken;
    // Taken while the child is still linked to this tree. Left behind, focus or capture pointers
    // into the subtree would outlive it, because its destructor then searches only its own root.
    if (PanelInput* input = FindInput()) taken = input->TakeSubtree(child);
    child->parent_ = nullptr;
    if (taken) {
        if (child->input_)
            child->input_->Adopt(*taken);
        else
            child->input_ = std::move(taken);
    }
}

void CVisualOb::OnChildRectChanged(CVisualOb* child) {
    if (!TestFlag(VF_FOLLOW_CHILD_SIZE)) return;
    RECT c = child->GetRect();
    // Keeps the top-left corner and copies just the child's size: with left at 10 and a child 50
    // wide, right becomes 60, wherever the child sits.
    RECT r{rect_.left, rect_.top, rect_.left + c.Width(), rect_.top + c.Height()};
    if (r == rect_) return;
    SetRect(r);
    // SetRect has told the parent already; nothing further is needed here.
}

void CVisualOb::SetFlag(std::uint32_t mask, bool on) {
    if (on)
        flags_ |= mask;
    else
        flags_ &= ~mask;
}

void CVisualOb::AddOwnedChild(CVisualOb* child) {
    child->SetFlag(VF_OWNED, true);
    AddChild(child);
}

// The child must be heap-allocated and is invalid afterwards. It is detached and loses its owned
// descendants while still linked, then is unlinked so the list and the input state no longer refer
// to it when it is destroyed.
void CVisualOb::DeleteChild(CVisualOb* child) {
    child->Detach();
    child->DeleteOwnedChildren();
    RemoveChild(child);
    delete child;
}

void CVisualOb::DeleteOwnedChildren() {
    // DeleteChild alters the list, so the owned children are collected first. Children without
    // VF_OWNED are not deleted.
    std::vector<CVisualOb*> owned;
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (it->Current()->TestFlag(VF_OWNED)) owned.push_back(it->Current());
    for (CVisualOb* c : owned) DeleteChild(c);
}

void CVisualOb::MoveByUnsnapped(int dx, int dy) {
    RECT r = rect_;
    r.Offset(dx, dy);
    SetRect(r);
}

void CVisualOb::ResizeBy(int dx, int dy) {
    RECT r = rect_;
    // Shrinking stops at zero size: a width of 20 changed by -30 puts right on left instead of
    // inverting the rectangle.
    r.right = std::max(r.left, r.right + dx);
    r.bottom = std::max(r.top, r.bottom + dy);
    SetRect(r);
}

// Goes through screen coordinates, so the two visuals need no direct relation. With origins at
// (100, 50) and (80, 20), the point (5, 5) maps to (25, 35).
POINT CVisualOb::MapPointTo(CVisualOb* other, POINT p) {
    POINT a = ToScreen(0, 0);
    POINT b = other->ToScreen(0, 0);
    return POINT{p.x + a.x - b.x, p.y + a.y - b.y};
}

// The search starts at the parent, so a window-backed node never finds itself here; ReleaseMouse
// therefore asks AsWndOb first.
CWndOb* CVisualOb::FindHostWndOb() {
    for (CVisualOb* v = parent_; v != nullptr; v = v->parent_)
        if (CWndOb* w = v->AsWndOb()) return w;
    return nullptr;
}

// The nearest node with an owner decides, starting with this one; nodes above it are not consulted
// even if its document is null.
IDocument* CVisualOb::GetDocument() {
    for (CVisualOb* v = this; v != nullptr; v = v->parent_)
        if (v->GetOwner() != nullptr) return v->GetOwner()->GetDocument();
    return nullptr;
}

int32_t CVisualOb::GetOwnerHandle() { return owner_ != nullptr ? owner_->GetHandle() : -1; }

// Answers for the nearest node that has an owner, so an ownerless part of a widget follows the
// selection of the visual it belongs to.
bool CVisualOb::IsOwnerSelected() {
    for (CVisualOb* v = this; v != nullptr; v = v->parent_)
        if (v->GetOwner() != nullptr) return v->IsSelected();
    return false;
}

SIZE CVisualOb::ClampLayoutSize(int width, int height, int max_width, int max_height, int min_width, int min_height) {
    auto clamp = [](int v, int hi, int lo) {
        // The maximum is tested first and wins for oversized values: 50 with maximum 30 and
        // minimum 40 yields 30. The result is also stored for GetCachedSize.
        if (v > hi) return hi;
        if (v < lo) return lo;
        return v;
    };
    cached_width_ = clamp(width, max_width, min_width);
    cached_height_ = clamp(height, max_height, min_height);
    return SIZE{cached_width_, cached_height_};
}

// Measured from the content origin to the farthest right and bottom edges, so leading gaps count:
// children spanning 10 to 40 and 50 to 90 give a width of 90.
SIZE CVisualOb::ChildrenExtent() {
    SIZE s;
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        RECT r = it->Current()->GetRect();
        s.cx = std::max(s.cx, r.right);
        s.cy = std::max(s.cy, r.bottom);
    }
    return s;
}

void CVisualOb::ReleaseMouse() {
    // Cleared even when no host window is found, so the tree never keeps a captured visual after
    // this call.
    set_captured(nullptr);
    if (CWndOb* host = AsWndOb() != nullptr ? AsWndOb() : FindHostWndOb())
        if (platform::window::Window* w = host->GetWnd()) w->ReleaseCapture();
}

void CVisualOb::RequestFocusFromParent() {
    if (parent_ != nullptr) parent_->RequestFocus(this, true);
}

void CVisualOb::DrawChildren(platform::gfx::Canvas& dc) {
    Iter it(NewChildIterator());
    // Runs from back to front so that front children paint over the others, the opposite of the
    // order used in HitTest.
    for (it->Last(); !it->IsDone(); it->Previous()) {
        CVisualOb* c = it->Current();
        if (!c->TestFlag(VF_ATTACHED)) continue;
        RECT r = c->GetRect();
        // Checked before the origin moves, because the rectangle is in this node's coordinates.
        // The saved origin is restored after each child so that offsets do not add up.
        if (!dc.RectVisible(r)) continue;
        POINT old = dc.OffsetViewportOrg(r.left, r.top);
        c->Paint(dc);
        dc.SetViewportOrg(old.x, old.y);
    }
}

void CVisualOb::KeepSelectedInView() {
    std::vector<CVisualOb*> selected;
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (it->Current()->IsSelected()) selected.push_back(it->Current());
    for (CVisualOb* c : selected) KeepChildInView(c);
}

void CVisualOb::DragSelection(int dx, int dy) {
    // The moves are made after the walk, since MoveBy is virtual and ends in SetRect, which calls
    // back into this parent. Each child snaps on its own.
    std::vector<CVisualOb*> movable;
    Iter it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        CVisualOb* c = it->Current();
        if (c->IsSelected() && c->TestFlag(VF_DRAG_MOVABLE)) movable.push_back(c);
    }
    for (CVisualOb* c : movable) c->MoveBy(dx, dy);
    if (IDocument* doc = GetDocument()) doc->SetModifiedFlag(true);
}

bool CVisualOb::TrackEnumListMenu(int screen_x, int screen_y, const std::u16string& enum_list) {
    platform::window::Window* owner = GetHostWnd();
    if (owner == nullptr || owner->GetScreen() == nullptr) return false;
    platform::window::PopupMenu menu;
    it_enum_list it(enum_list);
    int n = 0;
    for (it.First(); !it.IsDone() && n < kMaxEnumListItems; it.Next()) {
        ++n;
        // The number is plain ASCII, so widening it character by character is enough. The first
        // item gets id 34928 and the 128th 35055, below the 35300 range that OnContextMenuCommand
        // passes to the parent.
        const std::string number = std::to_string(n) + ":";
        menu.AppendItem(kFirstEnumListCommand - 1 + n,
                        std::u16string(number.begin(), number.end()) + it.CurrentItem()->text);
    }
    if (n == 0) return false;
    // Set before the menu opens so that the target is in place whenever the choice arrives; an
    // empty list returns earlier and leaves the previous target alone.
    SetMenuTarget(this);
    owner->GetScreen()->TrackPopupMenu(menu, screen_x, screen_y, *owner);
    return true;
}
