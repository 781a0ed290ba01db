#pragma once
// CMyEdit: an edit box of the window layer bound to one generic_parameter: it shows the
// parameter's value text and writes what the user typed back when it loses the focus (TAB
// and RETURN move the focus on, and so commit). A value notice replaces text not yet
// committed; Escape shows the value text again, dropping what was typed. Read-only follows the parameter's writability. A number wider than the box shows
// fewer decimals while the box is not being edited.

#include <cstdint>
#include <string>

#include "document/values/ParamWatcher.h"
#include "panel/CWndOb.h"
#include "panel/NativeControlSupport.h"
#include "platform/window/EditBox.h"

class CMyEdit : public platform::window::EditBox, public CWndOb, public ParamWatcher {
public:
    explicit CMyEdit(int32_t value_datatype);
    ~CMyEdit() override;

    void SetWidthInCharacters(int32_t characters) { width_chars_ = characters; }
    int32_t GetValueDatatype() const { return datatype_; }
    bool IsModified() const { return modified_ != 0; }

    // ParamWatcher
    void SetParameter(generic_parameter* parameter) override;
    void OnParamValueChanged() override;
    void OnParamEditableChanged() override;

    // Sets the parameter from the window text (when one is watched).
    void CommitText();
    // The direct setters: the window text (modified becomes 0), read-only, editable.
    void SetText(const std::u16string& text);
    void SetReadOnlyState(bool read_only);
    void SetEditable(bool editable) { SetReadOnlyState(!editable); }

    // Visual
    void Attach() override;
    SIZE GetMinimumSize() override;
    SIZE CalcLayout(int max_width, int max_height) override;
    std::u16string GetToolTipText() override;

    // Window
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override;
    void OnEditChange() override { modified_ = 1; }
    void OnSetFocus(platform::window::Window* old_focus) override;
    void OnKillFocus(platform::window::Window* new_focus) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    std::u16string GetToolTipText(int x, int y) override;

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;

private:
    // Shows the parameter's value text: whole while the box has the focus (being edited), else
    // as much of it as the box holds (see fit_readout_text).
    void show_value(const std::u16string& text);
    bool focused_ = false;
    int32_t width_chars_ = -1;
    int32_t datatype_;
    std::uint8_t modified_ = 0;
};
