#pragma once
// CMyCombobox: a drop-down list of the window layer bound to one generic_parameter: its items
// are the parameter's enum list (each item's data the entry's value), the item of the value is
// selected, and a choice sets the parameter to the chosen item's value.

#include <cstdint>
#include <string>

#include "document/values/ParamWatcher.h"
#include "panel/CWndOb.h"
#include "platform/window/ComboBox.h"

class CMyCombobox : public platform::window::ComboBox, public CWndOb, public ParamWatcher {
public:
    // Room below the face for the dropped list.
    static constexpr int kDropRoom = 100;

    explicit CMyCombobox(const RECT& rect);
    ~CMyCombobox() override;

    void SetWidthInCharacters(int32_t characters) { width_chars_ = characters; }

    // Refills the items from an enum-list text.
    void FillFromEnumList(const std::u16string& list);
    // Selects the first item whose data is `value`, else item 0.
    void SelectValue(int32_t value);

    void OnParamValueChanged() override;
    void OnParamEnumListChanged() override;

    void Attach() override;
    void SetRect(const RECT& rect) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    std::u16string GetToolTipText() override;

    void OnSelChange() override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnSetFocus(platform::window::Window* old_focus) override;
    std::u16string GetToolTipText(int x, int y) override;

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;

private:
    int32_t width_chars_ = 3;
};
