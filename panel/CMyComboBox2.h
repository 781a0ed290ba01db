#pragma once
// Drop-down lists of the window layer bound to values of the GUI value layer:
//   CMyComboBox2  features "List" (the chosen value; its variable's metadata holds the enum
//                 list) and "Style" (a font style index); the in-place list of the drawn
//                 list entries;
//   CMyComboBox3  GUI pins "Value", "List of Values" (an enum-list text) and "Style" (a skin
//                 font category name).
// A choice sets the value at once; a list with the close-on-focus-loss byte set removes and
// deletes itself when it loses the focus (deferred to the window layer's next turn), but
// never while it handles a choice.

#include <cstdint>
#include <string>

#include "document/values/GuiPin.h"
#include "document/values/HasGuiPins.h"
#include "document/values/MetaData.h"
#include "document/values/control_std.h"
#include "document/values/has_features.h"
#include "panel/CWndOb.h"
#include "platform/window/ComboBox.h"

class SkinFontInfo;

class list_on_values_base : public platform::window::ComboBox, public CWndOb {
public:
    static constexpr int kDropRoom = 100;

    list_on_values_base();
    ~list_on_values_base() override;

    void SetWidthInCharacters(int32_t characters) { width_chars_ = characters; }
    void SetCloseOnFocusLoss(bool close) { close_on_focus_loss_ = close ? 1 : 0; }
    void FillFromEnumList(const std::u16string& list);
    void SelectValue(int32_t value);

    void Attach() override;
    void SetRect(const RECT& rect) override;
    SIZE GetMinimumSize() override;
    std::u16string GetToolTipText() override { return {}; }

    void OnSelChange() override;
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnSetFocus(platform::window::Window* old_focus) override;
    void OnKillFocus(platform::window::Window* new_focus) override;
    std::u16string GetToolTipText(int, int) override { return {}; }

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;

protected:
    virtual std::u16string list_text() = 0;
    virtual int32_t current_value() = 0;
    virtual void set_value(int32_t value) = 0;
    virtual const SkinFontInfo& font_info() = 0;

private:
    void close_self();

    int32_t width_chars_ = 3;
    std::uint8_t close_on_focus_loss_ = 0;
};

class CMyComboBox2 : public list_on_values_base, public has_features {
public:
    CMyComboBox2();
    ~CMyComboBox2() override;

    bool GetFeatureInfo(int32_t index, feature_info& info) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnControlMetaDataChanged(generic_control* control) override;

    control_addin<int16_t, MetaData_enum>& List() { return list_; }
    control_addin<int16_t, MetaData_enum>& Style() { return style_; }

protected:
    std::u16string list_text() override { return list_.GetMetaData().GetEnumList(); }
    int32_t current_value() override { return list_.GetValue(); }
    void set_value(int32_t value) override { list_.SetValue(static_cast<int16_t>(value)); }
    const SkinFontInfo& font_info() override;

private:
    control_addin<int16_t, MetaData_enum> list_{this};
    control_addin<int16_t, MetaData_enum> style_{this};
};

class CMyComboBox3 : public list_on_values_base, public HasGuiPins {
public:
    CMyComboBox3();
    ~CMyComboBox3() override;

    GuiPinIn<int32_t>& ValuePin() { return value_; }
    GuiPinIn<std::u16string>& ListPin() { return list_; }
    GuiPinIn<std::u16string>& StylePin() { return style_; }

protected:
    std::u16string list_text() override { return list_.GetValue(); }
    int32_t current_value() override { return value_.GetValue(); }
    void set_value(int32_t value) override { value_.SetValue(value); }
    const SkinFontInfo& font_info() override;

private:
    void on_value();
    void on_list();
    void on_style() {}

    GuiPinIn<int32_t> value_;
    GuiPinIn<std::u16string> list_;
    GuiPinIn<std::u16string> style_;
};
