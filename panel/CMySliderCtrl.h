#pragma once
// CMySliderCtrl: a vertical slider of the window layer bound to one generic_parameter's
// normalised value, 1.0 at the top (position 0 of 0..100).

#include "document/values/ParamWatcher.h"
#include "panel/CWndOb.h"
#include "platform/window/Trackbar.h"

class CMySliderCtrl : public platform::window::Trackbar, public CWndOb, public ParamWatcher {
public:
    CMySliderCtrl();
    ~CMySliderCtrl() override;

    void OnParamValueChanged() override;

    void Attach() override;
    SIZE GetMinimumSize() override { return SIZE{30, 56}; }
    SIZE CalcLayout(int max_width, int max_height) override;

    void OnScroll() override;
    void OnSetFocus(platform::window::Window* old_focus) override;
    std::u16string GetToolTipText(int, int) override { return CVisualOb::GetToolTipText(); }

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;
};
