/*
 * Puts a plug-in module's drawing area into the panel's visual tree. Create asks the module
 * whether it wants an area, and the area then forwards layout, painting and mouse events to it.
 * Attach and Detach register with the module's notifier and report each change once, tracked by
 * told_attached_. The second half serves requests that name a visual by an opaque handle, which
 * Known must first find among this area and its parents.
 */
#include "panel/sdk2_draw_area.h"

#include <cstring>
#include <string>

#include "document/CDocOb.h"
#include "panel/CWndOb.h"
#include "panel/PluginSurface.h"

sdk2_draw_area::sdk2_draw_area(sdk2_area_owner* module)
    : CPaintObject(module != nullptr ? &module->AreaOwnerObject() : nullptr), module_(module) {
    SetFlag(VF_OWNED, true);
    // The module hears of the area while it is still being constructed, before Create has given it
    // a parent.
    if (module_ != nullptr) module_->AreaMade(this);
}

sdk2_draw_area::~sdk2_draw_area() {
    if (module_ == nullptr) return;
    // Still set only if Detach has not reported the end, so each attached call gets its detached
    // call before AreaGone.
    if (told_attached_) module_->OnDrawAreaDetached(this);
    module_->AreaGone(this);
}

sdk2_draw_area* sdk2_draw_area::Create(sdk2_area_owner* module, CVisualOb& parent) {
    if (module == nullptr || !module->ShowsDrawArea(parent.GetViewKind())) return nullptr;
    // The flags go on the parent, not on the area, and before the area is added to it.
    if (module->KeepsAreaSize()) parent.SetFlag(VF_KEEP_WIDTH | VF_KEEP_HEIGHT, true);
    auto* area = new sdk2_draw_area(module);
    parent.AddOwnedChild(area);
    return area;
}

CDocOb* sdk2_draw_area::GetOwner() {
    return module_ != nullptr ? &module_->AreaOwnerObject() : nullptr;
}

void sdk2_draw_area::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    // Compared as Notifier pointers, since the Notifier part of an object may have a different
    // address from the object itself.
    if (module_ != nullptr && sender == static_cast<Notifier*>(&module_->AreaOwnerObject())) {
        if (code == doc_notify::program_changed) {
            // The plug-in asked for a repaint (GUI host opcode 0).
            CPaintObject::Invalidate(false);
            return;
        }
        if (code == notify_code::going_away) {
            module_->AreaGone(this);
            // Cleared before the base call, which may delete this area: the destructor then
            // returns early and does not call AreaGone again.
            module_ = nullptr;
        }
    }
    CPaintObject::OnNotify(sender, code, argument);  // may delete this area
}

// Ignores the limits it is given: the module's default size is the result, or 0 by 0 without a
// module.
SIZE sdk2_draw_area::CalcLayout(int, int) {
    int32_t width = 0, height = 0;
    if (module_ != nullptr) module_->GetDrawAreaDefaultSize(width, height);
    cached_width_ = width;
    cached_height_ = height;
    return SIZE{width, height};
}

void sdk2_draw_area::Attach() {
    CPaintObject::Attach();
    // A repeated Attach stops here, so the area is neither registered nor reported twice.
    if (module_ == nullptr || told_attached_) return;
    module_->AreaOwnerObject().AddClient(this);
    told_attached_ = true;
    module_->OnDrawAreaAttached(this);
}

void sdk2_draw_area::Detach() {
    if (module_ != nullptr && told_attached_) {
        // Cleared before the hook runs, so a nested Detach or the destructor does not report the
        // same end again.
        told_attached_ = false;
        module_->AreaOwnerObject().RemoveClient(this);
        module_->OnDrawAreaDetached(this);
    }
    CPaintObject::Detach();
}

void sdk2_draw_area::Draw(platform::gfx::Canvas& dc) {
    if (module_ == nullptr) return;
    PaintThroughPluginSurface(dc, rect_.Width(), rect_.Height(),
                              [this](tl_gui_surface& surface) { module_->PaintDrawArea(this, surface); });
}

void sdk2_draw_area::DoLButtonDown(std::uint32_t flags, int x, int y) {
    // One module hook takes the three mouse events, told apart by the constant. The base class
    // handler is not called.
    if (module_ != nullptr) module_->OnDrawAreaMouse(this, tl_sdk2_gui_lbutton_down, flags, x, y);
}

void sdk2_draw_area::DoLButtonUp(std::uint32_t flags, int x, int y) {
    if (module_ != nullptr) module_->OnDrawAreaMouse(this, tl_sdk2_gui_lbutton_up, flags, x, y);
}

void sdk2_draw_area::DoMouseMove(std::uint32_t flags, int x, int y) {
    if (module_ != nullptr) module_->OnDrawAreaMouse(this, tl_sdk2_gui_mouse_move, flags, x, y);
}

// ---- sdk2_area_link ----

tl_sdk2_area_info sdk2_draw_area::Info() {
    // The handle must be the CVisualOb address, because Known compares that one; the address of
    // another base could differ.
    return tl_sdk2_area_info{rect_.Width(), rect_.Height(), static_cast<CVisualOb*>(this)};
}

// Walks from this area up to the root and compares addresses without ever dereferencing the
// handle. A sibling, a child or a stale pointer outside that chain gives null, and the callers
// then do nothing or answer false, null or 0.
CVisualOb* sdk2_draw_area::Known(const void* handle) {
    if (handle == nullptr) return nullptr;
    for (CVisualOb* v = this; v != nullptr; v = v->GetParent())
        if (static_cast<const void*>(v) == handle) return v;
    return nullptr;
}

void sdk2_draw_area::Capture(const void* handle) {
    if (CVisualOb* v = Known(handle)) v->SetCapture();
}

bool sdk2_draw_area::HasCapture(const void* handle) {
    CVisualOb* v = Known(handle);
    return v != nullptr && GetCapturedVisual() == v;
}

bool sdk2_draw_area::ReleaseCapture() {
    // Releases only what this area itself holds; a capture that Capture gave to a parent stays.
    if (GetCapturedVisual() != this) return false;
    ReleaseMouse();
    return true;
}

void* sdk2_draw_area::Parent(const void* handle) {
    CVisualOb* v = Known(handle);
    // The result can serve as a handle in later calls; the root's parent is null.
    return v != nullptr ? v->GetParent() : nullptr;
}

// Overwrites the x and y pair in place. When it answers false, the point is unchanged.
bool sdk2_draw_area::MapPoint(const void* from, const void* to, int32_t* point) {
    CVisualOb* a = Known(from);
    CVisualOb* b = Known(to);
    if (a == nullptr || b == nullptr || point == nullptr) return false;
    const POINT p = a->MapPointTo(b, POINT{point[0], point[1]});
    point[0] = p.x;
    point[1] = p.y;
    return true;
}

bool sdk2_draw_area::ToScreen(const void* handle, int32_t* point) {
    CVisualOb* v = Known(handle);
    if (v == nullptr || point == nullptr) return false;
    const POINT p = v->ToScreen(point[0], point[1]);
    point[0] = p.x;
    point[1] = p.y;
    return true;
}

void sdk2_draw_area::Invalidate(const void* handle, const int32_t* rect) {
    CVisualOb* v = Known(handle);
    if (v == nullptr) return;
    // No rectangle means the whole visual; otherwise the four numbers are left, top, right and
    // bottom.
    if (rect == nullptr)
        v->Invalidate(false);
    else
        v->InvalidateRect(RECT{rect[0], rect[1], rect[2], rect[3]});
}

intptr_t sdk2_draw_area::WindowHandle(const void* handle) {
    CVisualOb* v = Known(handle);
    CWndOb* window = v != nullptr ? v->AsWndOb() : nullptr;
    // The number is the address of the Window object, or 0 when the visual is not a window or has
    // none.
    return window != nullptr ? reinterpret_cast<intptr_t>(window->GetWnd()) : 0;
}

void sdk2_draw_area::FontInfo(const char16_t* category, tl_gui_font_info* out) {
    FillPluginFontInfo(GetSkin(), category, out);
}
