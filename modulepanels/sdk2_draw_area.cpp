/*
 * Links one visual on the panel to its module: paint and mouse calls go to the module, and the
 * module's notifications come back through OnNotify. The module knows the area from construction
 * to destruction, but the area is its client only between Attach and Detach. Each path tests
 * module_ first, because the module can go away before the area does.
 */
#include "modulepanels/sdk2_draw_area.h"

#include "document/CDocOb.h"
#include "modulepanels/CPlugin.h"

sdk2_draw_area::sdk2_draw_area(CPlugin2* module) : CPaintObject(module), module_(module) {
    SetFlag(VF_OWNED, true);
    if (module_ != nullptr) module_->AreaMade(this);
}

// An area destroyed while still attached reports the detach here, so an attach the module heard is
// matched by one detach before the area leaves its list.
sdk2_draw_area::~sdk2_draw_area() {
    if (module_ == nullptr) return;
    if (told_attached_) module_->OnDrawAreaDetached(this);
    module_->AreaGone(this);
}

CDocOb* sdk2_draw_area::GetOwner() { return module_; }

void sdk2_draw_area::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    if (module_ != nullptr && sender == static_cast<Notifier*>(module_)) {
        if (code == doc_notify::program_changed) {
            // The plug-in asked for a repaint (GUI host opcode 0).
            Invalidate(false);
            return;
        }
        // Clearing module_ keeps the destructor and later input from calling a module that no
        // longer exists.
        if (code == notify_code::going_away) {
            module_->AreaGone(this);
            module_ = nullptr;
        }
    }
    CPaintObject::OnNotify(sender, code, argument);  // may delete this area
}

SIZE sdk2_draw_area::CalcLayout(int, int) {
    const SIZE size = module_ != nullptr ? module_->GetDrawAreaDefaultSize() : SIZE{0, 0};
    cached_width_ = size.cx;
    cached_height_ = size.cy;
    return size;
}

// The flag makes a repeated Attach harmless, and it is set before the module is told, so a Detach
// made from inside that call is still reported.
void sdk2_draw_area::Attach() {
    CPaintObject::Attach();
    if (module_ == nullptr || told_attached_) return;
    module_->AddClient(this);
    told_attached_ = true;
    module_->OnDrawAreaAttached(this);
}

void sdk2_draw_area::Detach() {
    if (module_ != nullptr && told_attached_) {
        told_attached_ = false;
        module_->RemoveClient(this);
        module_->OnDrawAreaDetached(this);
    }
    CPaintObject::Detach();
}

void sdk2_draw_area::Draw(platform::gfx::Canvas& dc) {
    if (module_ != nullptr) module_->PaintDrawArea(this, dc);
}

void sdk2_draw_area::DoLButtonDown(std::uint32_t flags, int x, int y) {
    if (module_ != nullptr) module_->OnDrawAreaMouse(this, tl_sdk2_gui_lbutton_down, flags, x, y);
}

void sdk2_draw_area::DoLButtonUp(std::uint32_t flags, int x, int y) {
    if (module_ != nullptr) module_->OnDrawAreaMouse(this, tl_sdk2_gui_lbutton_up, flags, x, y);
}

void sdk2_draw_area::DoMouseMove(std::uint32_t flags, int x, int y) {
    if (module_ != nullptr) module_->OnDrawAreaMouse(this, tl_sdk2_gui_mouse_move, flags, x, y);
}
