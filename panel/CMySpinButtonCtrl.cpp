/*
 * A native up-down control that takes its range, position and enabled state from a parameter.
 * Spins do not write the parameter directly: the new position goes as text to the buddy edit,
 * whose commit sets the value.
 */
#include "panel/CMySpinButtonCtrl.h"

#include <algorithm>

#include "document/values/generic_parameter.h"
#include "panel/CMyEdit.h"
#include "panel/NativeControlSupport.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;

CMySpinButtonCtrl::~CMySpinButtonCtrl() = default;

void CMySpinButtonCtrl::Attach() {
    if (!SpinButton::Exists() && CVisualOb::parent_ != nullptr) {
        if (Window* host = CVisualOb::parent_->GetHostWnd()) {
            Create(*host, GetRectInHost(), 0, WS_VISIBLE | WS_CLIPSIBLINGS | UDS_SETBUDDYINT | UDS_ARROWKEYS);
            OnParamEditableChanged();
            if (generic_parameter* p = GetParameter()) {
                SetRange(p->GetMinimum(), p->GetMaximum());
            } else {
                // With no parameter to ask, the control runs from 1 to 128 and starts at 1.
                SetRange(1, 128);
                SetPos(1);
            }
        }
    }
    CVisualOb::Attach();
}

SIZE CMySpinButtonCtrl::GetMinimumSize() {
    const auto [w, h] = SkinFontOf(*this, u"control_edit").GetCharSize();
    // At least 18 by 20 pixels, however small the skin font's characters are.
    return SIZE{std::max(w, 18), std::max(h, 20)};
}

SIZE CMySpinButtonCtrl::CalcLayout(int, int) {
    const SIZE s = GetMinimumSize();
    cached_width_ = s.cx;
    cached_height_ = s.cy;
    return s;
}

void CMySpinButtonCtrl::OnParamValueChanged() {
    if (generic_parameter* p = GetParameter()) SetPos(ParseDecimal(p->GetValueText()));
}

void CMySpinButtonCtrl::OnParamEditableChanged() {
    if (generic_parameter* p = GetParameter()) Enable(p->IsEditable());
}

void CMySpinButtonCtrl::OnSpin() {
    // Without a buddy a spin moves only the control's own position.
    if (buddy_ == nullptr) return;
    // The buddy shows the new position, then commits it.
    buddy_->SetText(DecimalText(GetPos()));
    // SetText leaves the buddy unmodified, so the commit is made here and not left to its loss of
    // focus.
    buddy_->CommitText();
}

void CMySpinButtonCtrl::OnLButtonDown(std::uint32_t flags, int x, int y) {
    RequestFocusFromParent();
    SpinButton::OnLButtonDown(flags, x, y);
}
