/*
 * Opens a plug-in's editor in a native child window and keeps the layout around it in step with
 * the editor's size. Attach builds the windows, opens the editor and asks for its size; later size
 * requests are posted to the GUI queue and end in the same FollowEditorSize. Detach and the
 * destructor both go through CloseEditor.
 */
#include "panel/CControlClient.h"

#include "hosting/HostedVstPlugin.h"
#include "panel/CGroup.h"
#include "platform/window/GuiThreadQueue.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

CControlClient_vst2::CControlClient_vst2(HostedVstPlugin* plugin)
    : plugin_(plugin), self_(std::make_shared<CControlClient_vst2*>(this)) {
    SetFlag(VF_OWNED, true);
}

// The shared pointer is cleared first because self_ lives until the members are destroyed: a
// request run while the editor closes would otherwise still reach this object.
CControlClient_vst2::~CControlClient_vst2() {
    *self_ = nullptr;
    CloseEditor();
    Destroy();
}

// The limits are ignored. A size the plug-in asked for wins over its editor rectangle, and 10 by
// 10 stands in when neither is usable.
SIZE CControlClient_vst2::CalcLayout(int, int) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (plugin_ != nullptr) plugin_->GetEditorRect(left, top, right, bottom);
    SIZE size{right - left, bottom - top};
    if (asked_.cx > 0 && asked_.cy > 0) size = asked_;
    if (size.cx <= 0 || size.cy <= 0) size = SIZE{10, 10};
    cached_width_ = size.cx;
    cached_height_ = size.cy;
    return size;
}

void CControlClient_vst2::Attach() {
    using namespace platform::window;
    CVisualOb* parent = CVisualOb::GetParent();
    Window* host = parent != nullptr ? parent->GetHostWnd() : nullptr;
    // The window may remain from an earlier attach. Without a host window this returns before the
    // base Attach, so the object stays detached.
    if (!Exists()) {
        if (host == nullptr || !host->Exists()) return;
        if (!CreateChild(*host, GetRectInHost(), 0, WS_CHILD | WS_VISIBLE)) return;
    }
    CVisualOb::Attach();
    if (editor_open_ || plugin_ == nullptr || !plugin_->HasEditor()) return;
    Screen* screen = GetScreen();
    native_ = screen != nullptr ? screen->CreateNativeChild(*this) : nullptr;
    if (native_ == nullptr) return;
    // A plug-in may ask from a thread of its own, or from inside effEditOpen: the new size is
    // taken on the GUI thread's next turn, if the editor is still here.
    std::weak_ptr<CControlClient_vst2*> self = self_;
    std::weak_ptr<platform::window::GuiThreadQueue> queue = screen->GuiQueue();
    plugin_->SetEditorSizeListener([self, queue](int width, int height) {
        std::shared_ptr<platform::window::GuiThreadQueue> q = queue.lock();
        if (q == nullptr) return false;
        q->Post([self, width, height] {
            std::shared_ptr<CControlClient_vst2*> alive = self.lock();
            if (alive != nullptr && *alive != nullptr) (*alive)->FollowEditorSize(width, height);
        });
        // True means only that the request is queued, not that the size has changed.
        return true;
    });
    plugin_->OpenEditor(native_);
    editor_open_ = true;
    FollowEditorSize(0, 0);
}

bool CControlClient_vst2::FollowEditorSize(int width, int height) {
    if (width > 0 && height > 0) asked_ = SIZE{width, height};
    const RECT before = CVisualOb::GetRect();
    const SIZE size = CalcLayout(20000, 20000);
    // An unchanged size ends here, so a repeated request causes no new layout.
    if (size.cx == before.Width() && size.cy == before.Height()) return true;
    // The group around the editor (the module's panel column) lays its content out again and
    // takes the new size down to here (the scrolling window sets its range from it); without
    // one, this object alone.
    CVisualOb* top = this;
    for (CVisualOb* v = CVisualOb::GetParent(); v != nullptr; v = v->GetParent())
        if (dynamic_cast<CGroup*>(v) != nullptr) {
            top = v;
            break;
        }
    if (top == this) {
        CWndOb::SetRect(RECT{before.left, before.top, before.left + size.cx, before.top + size.cy});
        if (CVisualOb* parent = CVisualOb::GetParent()) parent->OnChildRectChanged(this);
    } else {
        const RECT r = top->GetRect();
        // Measuring the group calls CalcLayout of this object again, which is how the new size
        // gets into the group's cells.
        const SIZE s = top->CalcLayout(20000, 20000);
        top->SetRect(RECT{r.left, r.top, r.left + s.cx, r.top + s.cy});
        if (CVisualOb* parent = top->GetParent()) parent->OnChildRectChanged(top);
    }
    CWndOb::Invalidate(true);
    return true;
}

// May be called repeatedly. The listener goes first so that closing cannot queue another resize,
// and the native window goes last because the editor lives in it.
void CControlClient_vst2::CloseEditor() {
    if (editor_open_ && plugin_ != nullptr) {
        plugin_->SetEditorSizeListener({});
        plugin_->CloseEditor();
    }
    editor_open_ = false;
    if (native_ != nullptr)
        if (platform::window::Screen* screen = GetScreen()) screen->DestroyNativeChild(native_);
    native_ = nullptr;
}

void CControlClient_vst2::Detach() {
    CloseEditor();
    CWndOb::Detach();
}
