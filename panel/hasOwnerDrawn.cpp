/*
 * Connects areas of the panel to the object that paints them and handles their input.
 * CreateDrawArea makes either a child window or a paint object and registers it with the owner's
 * notifier; from then on paint, mouse, key and menu events go to the owner's hooks. Button, key
 * and menu-item handlers run the hook first and the base class after it, if the area still exists.
 * When the owner announces its end, the area drops both pointers to it and has its parent delete
 * it.
 */
#include "panel/hasOwnerDrawn.h"

#include "document/values/Notifier.h"
#include "panel/ContextMenuBuilder.h"
#include "platform/window/WindowTypes.h"

namespace {
// The Win32 style bit; our window layer keeps siblings apart anyway.
constexpr std::uint32_t kClipSiblings = 0x04000000;
}  // namespace

// Builds the area in a fixed order: it joins the parent's tree, then the owner's notifier, and
// OnDrawAreaCreated comes last, so the hook sees an area that is already placed and registered.
// The parent keeps ownership; the caller gets a plain pointer.
CVisualOb* hasOwnerDrawn::CreateDrawArea(CVisualOb* parent, int) {
    // One flag on the parent is enough: the area then keeps both its width and its height.
    const bool keep_size = parent->TestFlag(VF_KEEP_WIDTH) || parent->TestFlag(VF_KEEP_HEIGHT);
    CVisualOb* area;
    if (own_window_)
        area = new CMyOwnerDrawn(this, keep_size);
    else
        area = new CMyOwnerDrawn2(this, keep_size);
    parent->AddOwnedChild(area);
    area->SetFlag(VF_INVALIDATE_ON_MOVE, true);
    if (owner_notifier_ != nullptr) owner_notifier_->AddClient(area);
    OnDrawAreaCreated(area);
    return area;
}

// Answers true only for the going-away code from this area's own owner. After true the caller must
// return without touching a member, since the parent has normally deleted the area by then.
bool owner_drawn_area::owner_going_away(CVisualOb& self, Notifier* sender, std::int32_t code) {
    if (code != notify_code::going_away || owner_notifier_ == nullptr || sender != owner_notifier_)
        return false;
    sender->RemoveClient(&self);
    drawn_owner_ = nullptr;  // no hook may reach the owner any more
    // Cleared before the deletion, so the destructor does not unregister from the notifier a
    // second time.
    owner_notifier_ = nullptr;
    if (CVisualOb* parent = self.GetParent()) parent->DeleteChild(&self);  // `self` is gone after this
    return true;
}

SIZE owner_drawn_area::measure(CVisualOb& self, hasOwnerDrawn* owner, int width, int height) {
    // Used as the default size when the owner is already gone; otherwise the owner may replace
    // either number.
    int w = 100, h = 100;
    if (owner != nullptr) owner->GetDrawAreaDefaultSize(w, h);
    // At least one pixel, at most the default size, per axis.
    return self.ClampLayoutSize(width, height, w, h, 1, 1);
}

// ---- CMyOwnerDrawn: a child window of its own ----

CMyOwnerDrawn::CMyOwnerDrawn(hasOwnerDrawn* owner, bool keep_size) : owner_drawn_area(owner) {
    SetFlag(kAreaFlags, true);
    if (keep_size) SetFlag(VF_KEEP_WIDTH | VF_KEEP_HEIGHT, true);
}

CMyOwnerDrawn::~CMyOwnerDrawn() {
    // Comes first, so that a handler still on the stack, holding a copy of the token, learns that
    // the area is gone.
    mark_deleted();
    if (owner_notifier_ != nullptr) owner_notifier_->RemoveClient(this);
    if (Window::Exists()) Window::Destroy();
}

void CMyOwnerDrawn::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    // Codes count only when they come from the owner's notifier. The same number from another
    // sender goes on to the base class.
    if (owner_notifier_ != nullptr && sender == owner_notifier_) {
        if (code == kProgramChanged) {
            if (Window::Exists()) Window::Invalidate(true);
            return;
        }
        // True means that this object may no longer exist, so the base call below must not be
        // reached.
        if (owner_going_away(*this, sender, code)) return;
    }
    CWndOb::OnNotify(sender, code, argument);
}

void CMyOwnerDrawn::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    // The local copy keeps the flag itself alive after the area is freed. Testing alive_ after the
    // hook would read a member of a deleted object.
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->AddDrawAreaMenuItems(this, builder, x, y);
    if (*alive) CWndOb::AddContextMenuItems(builder, x, y);
}

// Creates the window only if there is none yet and the host has one to be its parent. The owner's
// hook comes last, so it finds the window in place if one could be made.
void CMyOwnerDrawn::Attach() {
    if (!Window::Exists()) {
        CWndOb* host = FindHostWndOb();
        platform::window::Window* parent = host != nullptr ? host->GetWnd() : nullptr;
        if (parent != nullptr) {
            using namespace platform::window;
            // The result is not checked: without a window the area is simply not seen.
            CreateChild(*parent, GetRectInHost(), kControlId, WS_CHILD | WS_VISIBLE | kClipSiblings);
        }
    }
    CVisualOb::Attach();
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaAttached(this);
}

void CMyOwnerDrawn::Detach() {
    // Asked before the base call, while the attached flag still tells the state on entry; an area
    // that was not attached sends no detached hook.
    if (drawn_owner_ != nullptr && TestFlag(VF_ATTACHED)) drawn_owner_->OnDrawAreaDetached(this);
    CWndOb::Detach();
}

void CMyOwnerDrawn::OnPaint(platform::gfx::Canvas& dc) {
    if (drawn_owner_ != nullptr) drawn_owner_->PaintDrawArea(this, dc);
}

void CMyOwnerDrawn::OnLButtonDown(std::uint32_t flags, int x, int y) {
    // The pattern for the input handlers below: take the token, run the hook, and go on to the
    // base class only if the hook left the area alive.
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaLButtonDown(this, flags, x, y);
    if (*alive) CWndOb::OnLButtonDown(flags, x, y);
}

void CMyOwnerDrawn::OnLButtonUp(std::uint32_t flags, int x, int y) {
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaLButtonUp(this, flags, x, y);
    if (*alive) CWndOb::OnLButtonUp(flags, x, y);
}

void CMyOwnerDrawn::OnMouseMove(std::uint32_t flags, int x, int y) {
    // The hook only: a move over an area never drags the panel's selection.
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaMouseMove(this, flags, x, y);
}

void CMyOwnerDrawn::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaKeyDown(this, key, repeat, flags);
    if (*alive) CWndOb::OnKeyDown(key, repeat, flags);  // the key sink, when it is not this area
}

void CMyOwnerDrawn::OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaKeyUp(this, key, repeat, flags);
    if (*alive) CWndOb::OnKeyUp(key, repeat, flags);
}

void CMyOwnerDrawn::OnContextMenu(int screen_x, int screen_y) {
    // No menu opens while a visual holds the mouse, so a drag in progress is not interrupted.
    if (GetCapturedVisual() != nullptr || !Window::Exists()) return;
    CWndOb* host = FindHostWndOb();
    platform::window::Window* view = host != nullptr ? host->GetWnd() : nullptr;
    if (view == nullptr) return;
    // The area's own items, then its parents' (the frame's, the view's); the chosen command
    // comes back through the hosting view to this area's owner.
    SetMenuTarget(this);
    // The same screen point is needed in two systems: the hosting view's for the pointer anchor,
    // and the area's own, below, for the menu hooks.
    SetPointerAnchor(view->ScreenToClient(POINT{screen_x, screen_y}));
    const POINT local = Window::ScreenToClient(POINT{screen_x, screen_y});
    ContextMenuBuilder& builder = ContextMenu();
    builder.Reset();
    AddContextMenuItems(&builder, local.x, local.y);
    builder.Show(screen_x, screen_y, view);
}

void CMyOwnerDrawn::OnCommand(int id) {
    // Once the owner has gone away, a late menu command is dropped.
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaCommand(this, id);
}

// ---- CMyOwnerDrawn2: drawn on the parent's canvas ----

CMyOwnerDrawn2::CMyOwnerDrawn2(hasOwnerDrawn* owner, bool keep_size)
    : CPaintObject(nullptr), owner_drawn_area(owner) {
    SetFlag(kAreaFlags, true);
    if (keep_size) SetFlag(VF_KEEP_WIDTH | VF_KEEP_HEIGHT, true);
}

CMyOwnerDrawn2::~CMyOwnerDrawn2() {
    // As in CMyOwnerDrawn, the token is cleared first; there is no window of its own to destroy
    // here.
    mark_deleted();
    if (owner_notifier_ != nullptr) owner_notifier_->RemoveClient(this);
}

void CMyOwnerDrawn2::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    if (owner_notifier_ != nullptr && sender == owner_notifier_) {
        if (code == kProgramChanged) {
            // Without a window there is nothing to test first; the request goes through the paint
            // object's own Invalidate.
            Invalidate(true);
            return;
        }
        if (owner_going_away(*this, sender, code)) return;
    }
    CPaintObject::OnNotify(sender, code, argument);
}

void CMyOwnerDrawn2::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->AddDrawAreaMenuItems(this, builder, x, y);
    if (*alive) CPaintObject::AddContextMenuItems(builder, x, y);
}

void CMyOwnerDrawn2::Attach() {
    CPaintObject::Attach();
    // The base class attaches first, so the hook runs on an area that has been through
    // CPaintObject::Attach.
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaAttached(this);
}

void CMyOwnerDrawn2::Detach() {
    if (drawn_owner_ != nullptr && TestFlag(VF_ATTACHED)) drawn_owner_->OnDrawAreaDetached(this);
    CPaintObject::Detach();
}

void CMyOwnerDrawn2::Draw(platform::gfx::Canvas& dc) {
    if (drawn_owner_ != nullptr) drawn_owner_->PaintDrawArea(this, dc);
}

void CMyOwnerDrawn2::DoLButtonDown(std::uint32_t flags, int x, int y) {
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaLButtonDown(this, flags, x, y);
    if (*alive) CPaintObject::DoLButtonDown(flags, x, y);
}

void CMyOwnerDrawn2::DoLButtonUp(std::uint32_t flags, int x, int y) {
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaLButtonUp(this, flags, x, y);
    if (*alive) CPaintObject::DoLButtonUp(flags, x, y);
}

void CMyOwnerDrawn2::DoMouseMove(std::uint32_t flags, int x, int y) {
    // No token is needed, because nothing touches the area after the hook.
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaMouseMove(this, flags, x, y);
}

void CMyOwnerDrawn2::DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaKeyDown(this, key, repeat, flags);
    if (*alive) CPaintObject::DoKeyDown(key, repeat, flags);  // the key sink, when it is not this area
}

void CMyOwnerDrawn2::DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    // The base class gets the key even when the owner's hook has handled it; only deletion of the
    // area stops it.
    const std::shared_ptr<bool> alive = alive_token();
    if (drawn_owner_ != nullptr) drawn_owner_->OnDrawAreaKeyUp(this, key, repeat, flags);
    if (*alive) CPaintObject::DoKeyUp(key, repeat, flags);
}
