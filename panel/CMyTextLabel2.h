#pragma once
// Text fields drawn on the panel canvas and bound through features:
//   CMyTextLabel2  "Text", "Style" (font style index), "Mode" and "Multiline"; a click (press
//                  and release on it) or RETURN opens an in-place edit box (CMyEdit2) over it
//                  in the panel view, connected to the same variables;
//   CMyTextLabel3  the same with room around the text (the wave shaper's readout);
//   CMyListEntry   "List" (the chosen value, its enum list in the variable's metadata) and
//                  "Style"; it shows the chosen entry's text and opens an in-place drop-down
//                  list (CMyComboBox2), already dropped down.
// The in-place widgets delete themselves when they lose the focus; the field keeps no
// pointer to them.

#include <cstdint>
#include <string>

#include "document/values/MetaData.h"
#include "document/values/control_std.h"
#include "document/values/has_features.h"
#include "panel/CPaintObject.h"

class CMyTextLabel2 : public CPaintObject, public has_features {
public:
    CMyTextLabel2();
    ~CMyTextLabel2() override;

    bool GetFeatureInfo(int32_t index, feature_info& info) override;
    void OnControlValueChanged(generic_control* control) override;

    void Draw(platform::gfx::Canvas& dc) override;
    SIZE GetMinimumSize() override;
    SIZE CalcLayout(int max_width, int max_height) override;
    bool WantsMouse() override { return true; }
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoLButtonUp(std::uint32_t flags, int x, int y) override;
    void DoChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override;

    virtual bool IsEditable() { return true; }
    virtual void OpenEditor();

    control_addin<int16_t, MetaData_enum>& Style() { return style_; }
    control_addin<std::u16string, MetaData_filename>& Text() { return text_; }
    control_addin<bool, MetaData_none>& Multiline() { return multiline_; }
    control_std<int16_t, MetaData_enum>& Mode() { return mode_; }

protected:
    // The text drawn.
    virtual std::u16string display_text() { return text_.GetValue(); }
    // The field's rectangle in the coordinates of the panel view that holds it, and that view.
    CVisualOb* panel_view_and_rect(RECT& out);
    SIZE text_extent_8888();

    control_addin<int16_t, MetaData_enum> style_{this};
    control_addin<std::u16string, MetaData_filename> text_{this};
    control_addin<bool, MetaData_none> multiline_{this};
    control_std<int16_t, MetaData_enum> mode_;
};

class CMyTextLabel3 : public CMyTextLabel2 {
public:
    CMyTextLabel3();
    SIZE GetMinimumSize() override;
};

class CMyListEntry : public CMyTextLabel2 {
public:
    CMyListEntry();
    ~CMyListEntry() override;

    bool GetFeatureInfo(int32_t index, feature_info& info) override;
    void OnControlValueChanged(generic_control* control) override;
    void OpenEditor() override;

    control_addin<int16_t, MetaData_enum>& List() { return list_; }

protected:
    std::u16string display_text() override;

private:
    control_addin<int16_t, MetaData_enum> list_{this};
};
