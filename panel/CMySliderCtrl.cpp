/*
 * A native vertical trackbar that shows a parameter's normalised value and writes it back on each
 * scroll.
 */
#include "panel/CMySliderCtrl.h"

#include "document/values/generic_parameter.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;

CMySliderCtrl::CMySliderCtrl() {
    SetFlag(VF_CENTRE_IN_COLUMN, true);
}

CMySliderCtrl::~CMySliderCtrl() = default;

void CMySliderCtrl::Attach() {
    if (!Trackbar::Exists() && CVisualOb::parent_ != nullptr) {
        if (Window* host = CVisualOb::parent_->GetHostWnd()) {
            Create(*host, GetRectInHost(), 0, WS_VISIBLE | WS_CLIPSIBLINGS | TBS_VERT | TBS_AUTOTICKS);
            SetTicFreq(10);
            // The range is set before OnParamValueChanged places the thumb, as positions are
            // computed for 0 to 100.
            SetRange(0, 100, false);
        }
    }
    CVisualOb::Attach();
    OnParamValueChanged();
}

SIZE CMySliderCtrl::CalcLayout(int, int) {
    const SIZE s = GetMinimumSize();
    cached_width_ = s.cx;
    cached_height_ = s.cy;
    return s;
}

void CMySliderCtrl::OnParamValueChanged() {
    generic_parameter* p = GetParameter();
    if (p == nullptr) return;
    const float x = p->GetNormalized();
    // Positions grow downwards, so the value is inverted; 0.5 makes the cast round. 0.75 gives
    // 25.5, cut to 25, and OnScroll turns 25 back into 0.75.
    SetPos(static_cast<int>(100.0f - 100.0f * x + 0.5f), true);
}

void CMySliderCtrl::OnScroll() {
    if (generic_parameter* p = GetParameter())
        p->SetNormalized(static_cast<float>(GetRangeMax() - GetPos()) / 100.0f);
}

void CMySliderCtrl::OnSetFocus(Window* old_focus) {
    Trackbar::OnSetFocus(old_focus);
    RequestFocusFromParent();
}
