#pragma once
// CMySpinButtonCtrl: an up-down control of the window layer bound to one generic_parameter's
// range and value, with an optional buddy edit that commits its text on every spin.

#include "document/values/ParamWatcher.h"
#include "panel/CWndOb.h"
#include "platform/window/SpinButton.h"

class CMyEdit;

class CMySpinButtonCtrl : public platform::window::SpinButton, public CWndOb, public ParamWatcher {
public:
    CMySpinButtonCtrl() = default;
    ~CMySpinButtonCtrl() override;

    void SetBuddy(CMyEdit* buddy) { buddy_ = buddy; }

    void OnParamValueChanged() override;
    void OnParamEditableChanged() override;

    void Attach() override;
    SIZE GetMinimumSize() override;
    // Its natural size, the minimum, like the other widgets.
    SIZE CalcLayout(int max_width, int max_height) override;

    void OnSpin() override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    std::u16string GetToolTipText(int, int) override { return CVisualOb::GetToolTipText(); }

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;

private:
    CMyEdit* buddy_ = nullptr;  // not owned
};
