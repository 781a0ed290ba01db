/*
 * Turns mouse and space bar events into the values 1.0 and 0.0. The handlers go through press,
 * which writes the bound parameter and the "Position" feature, and also pass the event to
 * PushButton so that the native button behaves as usual. Attach creates the window once a host is
 * available, and layout takes its size from the caption.
 */
#include "panel/CMyButton.h"

#include "document/values/generic_parameter.h"
#include "panel/NativeControlSupport.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;

CMyButton::CMyButton(const std::u16string& caption) : caption_(caption) {
    SetFlag(VF_PARENT_TOOLTIP | VF_FOCUSABLE | VF_HAS_TOOLTIP | VF_MENU_TO_PARENT | VF_CENTRE_IN_COLUMN,
            true);
}

CMyButton::~CMyButton() = default;

// Index 0 is the single feature; for other indexes info is left untouched. The cast picks the
// control_std base out of the several bases of this class.
bool CMyButton::GetFeatureInfo(int32_t index, feature_info& info) {
    if (index != 0) return false;
    info.name = u"Position";
    info.datatype = 6;
    info.text.clear();
    info.control = static_cast<control_std<float, MetaData_ranged<float>>*>(this);
    info.variable = nullptr;
    info.flag = false;
    return true;
}

void CMyButton::Attach() {
    // Attach may run again, so an existing window is kept.
    if (!PushButton::Exists() && CVisualOb::parent_ != nullptr) {
        if (Window* host = CVisualOb::parent_->GetHostWnd()) {
            Create(*host, GetRectInHost(), 0, WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, caption_);
            SetFont(SkinFontOf(*this, u"control_edit").GetFont(), true);
        }
    }
    CVisualOb::Attach();
}

SIZE CMyButton::GetMinimumSize() {
    // An empty caption gets a fixed size. Otherwise the text is measured in the font Attach sets,
    // with 8 added across and 4 down: text of 30 by 12 gives 38 by 16.
    if (caption_.empty()) return SIZE{20, 15};
    const SIZE extent = SkinFontOf(*this, u"control_edit").GetFont()->GetTextExtent(caption_);
    return SIZE{extent.cx + 8, extent.cy + 4};
}

SIZE CMyButton::CalcLayout(int, int) {
    const SIZE s = GetMinimumSize();
    cached_width_ = s.cx;
    cached_height_ = s.cy;
    return s;
}

void CMyButton::press(float value) {
    // Without a parameter only the feature follows the press.
    if (generic_parameter* p = GetParameter()) p->SetNormalized(value);
    // With this control as the source, so the button is not told of its own change.
    control_std<float, MetaData_ranged<float>>::SetValue(value);
}

void CMyButton::OnLButtonDown(std::uint32_t flags, int x, int y) {
    // The value goes to 1.0 before the base class handles the press; on release the base class
    // goes first and the value drops afterwards.
    press(1.0f);
    PushButton::OnLButtonDown(flags, x, y);
}

void CMyButton::OnLButtonUp(std::uint32_t flags, int x, int y) {
    PushButton::OnLButtonUp(flags, x, y);
    press(0.0f);
}

void CMyButton::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    // Other keys go to the base class without touching the value. A repeated key-down just sets
    // 1.0 again.
    if (key == VK_SPACE) press(1.0f);
    PushButton::OnKeyDown(key, repeat, flags);
}

void CMyButton::OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (key == VK_SPACE) press(0.0f);
    PushButton::OnKeyUp(key, repeat, flags);
}

void CMyButton::OnSetFocus(Window* old_focus) {
    PushButton::OnSetFocus(old_focus);
    // The window already has the keyboard here; this makes the panel's own focus follow it.
    RequestFocusFromParent();
}
