#pragma once
// CMyButton: a push button of the window layer bound to one generic_parameter: pressing it
// (left button or space bar) sets the normalised value 1.0, releasing it 0.0. It also shows
// one feature, "Position", whose value follows the same 1.0 and 0.0.

#include <string>

#include "document/values/MetaData.h"
#include "document/values/ParamWatcher.h"
#include "document/values/control_std.h"
#include "document/values/has_features.h"
#include "panel/CWndOb.h"
#include "platform/window/PushButton.h"

class CMyButton : public platform::window::PushButton,
                  public CWndOb,
                  public ParamWatcher,
                  public control_std<float, MetaData_ranged<float>>,
                  public has_features {
public:
    explicit CMyButton(const std::u16string& caption);
    ~CMyButton() override;

    void OnParamValueChanged() override {}

    bool GetFeatureInfo(int32_t index, feature_info& info) override;
    void OnFeatureValueChanged() override {}
    void OnFeatureMetaDataChanged() override {}

    void Attach() override;
    SIZE GetMinimumSize() override;
    SIZE CalcLayout(int max_width, int max_height) override;

    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnLButtonUp(std::uint32_t flags, int x, int y) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnSetFocus(platform::window::Window* old_focus) override;
    std::u16string GetToolTipText(int, int) override { return CVisualOb::GetToolTipText(); }

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;
    using control_std<float, MetaData_ranged<float>>::GetValue;

private:
    void press(float value);

    std::u16string caption_;
};
