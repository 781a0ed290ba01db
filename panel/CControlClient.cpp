#include "panel/CControlClient.h"

#include "hosting/HostedVstPlugin.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

CControlClient_vst2::CControlClient_vst2(HostedVstPlugin* plugin) : plugin_(plugin) {
    SetFlag(VF_OWNED, true);
}

CControlClient_vst2::~CControlClient_vst2() {
    CloseEditor();
    Destroy();
}

SIZE CControlClient_vst2::CalcLayout(int, int) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (plugin_ != nullptr) plugin_->GetEditorRect(left, top, right, bottom);
    SIZE size{right - left, bottom - top};
    if (size.cx <= 0 || size.cy <= 0) size = SIZE{10, 10};
    cached_width_ = size.cx;
    cached_height_ = size.cy;
    return size;
}

void CControlClient_vst2::Attach() {
    using namespace platform::window;
    CVisualOb* parent = CVisualOb::GetParent();
    Window* host = parent != nullptr ? parent->GetHostWnd() : nullptr;
    if (!Exists()) {
        if (host == nullptr || !host->Exists()) return;
        if (!CreateChild(*host, GetRectInHost(), 0, WS_CHILD | WS_VISIBLE)) return;
    }
    CVisualOb::Attach();
    if (editor_open_ || plugin_ == nullptr || !plugin_->HasEditor()) return;
    Screen* screen = GetScreen();
    native_ = screen != nullptr ? screen->CreateNativeChild(*this) : nullptr;
    if (native_ == nullptr) return;
    plugin_->OpenEditor(native_);
    editor_open_ = true;
}

void CControlClient_vst2::CloseEditor() {
    if (editor_open_ && plugin_ != nullptr) plugin_->CloseEditor();
    editor_open_ = false;
    if (native_ != nullptr)
        if (platform::window::Screen* screen = GetScreen()) screen->DestroyNativeChild(native_);
    native_ = nullptr;
}

void CControlClient_vst2::Detach() {
    CloseEditor();
    CWndOb::Detach();
}
