#pragma once
// Edit boxes of the window layer bound to values of the GUI value layer rather than to a
// parameter:
//   CMyEdit2  features "Text" and "Style" (a font style index) plus a multi-line observer;
//             the in-place editor of the drawn text fields;
//   CMyEdit3  observers its creator connects directly, the Style a skin font category name.
// Both show the Text value, write typed text back when they lose the focus (TAB and RETURN
// move it on; RETURN starts a new line in multi-line mode), and, as in-place editors (the
// close-on-focus-loss byte set), then remove and delete themselves. Escape shows the Text
// value again, dropping what was typed. The deletion is deferred
// to the window layer's next turn, so nothing runs on a deleted object.

#include <cstdint>
#include <string>

#include "document/values/MetaData.h"
#include "document/values/control_std.h"
#include "document/values/has_features.h"
#include "panel/CMyEdit.h"
#include "panel/CWndOb.h"
#include "platform/window/EditBox.h"

class SkinFontInfo;

class edit_on_values_base : public platform::window::EditBox, public CWndOb, public has_features {
public:
    edit_on_values_base();
    ~edit_on_values_base() override;

    void SetWidthInCharacters(int32_t characters) { width_chars_ = characters; }
    void SetCloseOnFocusLoss(bool close) { close_on_focus_loss_ = close ? 1 : 0; }
    bool IsModified() const { return modified_ != 0; }
    void SetReadOnlyState(bool read_only);
    void SetEditable(bool editable) { SetReadOnlyState(!editable); }

    void Attach() override;
    SIZE GetMinimumSize() override;
    std::u16string GetToolTipText() override { return {}; }

    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override;
    void OnEditChange() override { modified_ = 1; }
    void OnSetFocus(platform::window::Window* old_focus) override;
    void OnKillFocus(platform::window::Window* new_focus) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    std::u16string GetToolTipText(int, int) override { return {}; }

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;

protected:
    virtual std::u16string text_value() = 0;
    virtual void commit_text(const std::u16string& text) = 0;
    virtual bool multiline() = 0;
    virtual const SkinFontInfo& font_info() = 0;
    // ES_CENTER or ES_RIGHT, or 0 for left-aligned text.
    virtual std::uint32_t alignment_style() { return 0; }
    // The Text value changed: shown at once, typed text dropped.
    void show_text();

private:
    void close_self();

    int32_t width_chars_ = -1;
    std::uint8_t modified_ = 0;
    std::uint8_t close_on_focus_loss_ = 0;
};

class CMyEdit2 : public edit_on_values_base {
public:
    CMyEdit2();
    ~CMyEdit2() override;

    bool GetFeatureInfo(int32_t index, feature_info& info) override;
    void OnControlValueChanged(generic_control* control) override;

    control_addin<std::u16string, MetaData_filename>& Text() { return text_; }
    control_addin<int16_t, MetaData_enum>& Style() { return style_; }
    control_addin<bool, MetaData_none>& Multiline() { return multiline_; }

protected:
    std::u16string text_value() override { return text_.GetValue(); }
    void commit_text(const std::u16string& text) override { text_.SetValue(text); }
    bool multiline() override { return multiline_.GetValue(); }
    const SkinFontInfo& font_info() override;

private:
    control_addin<std::u16string, MetaData_filename> text_{this};
    control_addin<int16_t, MetaData_enum> style_{this};
    control_addin<bool, MetaData_none> multiline_{this};
};

class CMyEdit3 : public edit_on_values_base {
public:
    CMyEdit3();
    ~CMyEdit3() override;

    bool GetFeatureInfo(int32_t, feature_info&) override { return false; }
    void OnControlValueChanged(generic_control* control) override;

    control_addin<std::u16string, MetaData_none>& Text() { return text_; }
    control_addin<std::u16string, MetaData_none>& Style() { return style_; }
    control_addin<bool, MetaData_none>& Multiline() { return multiline_; }

protected:
    std::u16string text_value() override { return text_.GetValue(); }
    void commit_text(const std::u16string& text) override { text_.SetValue(text); }
    bool multiline() override { return multiline_.GetValue(); }
    const SkinFontInfo& font_info() override;
    std::uint32_t alignment_style() override;

private:
    control_addin<std::u16string, MetaData_none> text_{this};
    control_addin<std::u16string, MetaData_none> style_{this};
    control_addin<bool, MetaData_none> multiline_{this};
};
