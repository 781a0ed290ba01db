#pragma once
// The invisible converters that join the panel's automation-table text cells to parameter
// values. Each converts forward when its input pin changes (set-and-notify on its output)
// and, where it has one, back when a listener writes its output (written upstream through
// its input pin, which is then not told of its own write):
//   ui_conv_automation_text  controller id -> its name (forward only)
//   ui_conv_bool_int         bool <-> 0/1
//   ui_conv_float_text       float <-> text with a number of decimals; typing the text that
//                            is already shown, in any notation, changes nothing
//   ui_conv_int_text         int <-> "%d" text
// A typed text is shown again in the converter's own form of the value it wrote or kept.
// GUI thread only.

#include <cstdint>
#include <string>

#include "document/values/GuiPin.h"
#include "modulepanels/GuiObjectNonVisibleBase.h"

class ui_conv_automation_text : public GuiObjectNonVisibleBase {
public:
    ui_conv_automation_text();

    // The name of a controller id (automation_source_id): -2 "<waiting...>", -1 "<none>",
    // otherwise by the kind in the high byte; at most 50 characters.
    static std::u16string ControllerName(int32_t id);

    GuiPinIn<int32_t>& ControllerId() { return controller_id_; }
    // Not in the pin map: whoever makes the converter binds it directly.
    GuiPinOut<std::u16string>& Name() { return name_; }

private:
    void OnIdChanged();

    GuiPinIn<int32_t> controller_id_;
    GuiPinOut<std::u16string> name_;
};

class ui_conv_bool_int : public GuiObjectNonVisibleBase {
public:
    ui_conv_bool_int();
    GuiPinIn<bool>& In() { return in_; }
    GuiPinOut<int32_t>& Out() { return out_; }

private:
    void Forward();
    void Reverse();

    GuiPinIn<bool> in_;
    GuiPinOut<int32_t> out_;
};

class ui_conv_float_text : public GuiObjectNonVisibleBase {
public:
    ui_conv_float_text();
    GuiPinIn<float>& Value() { return value_; }
    GuiPinOut<std::u16string>& Text() { return text_; }
    GuiPinIn<int32_t>& Decimals() { return decimals_; }

private:
    void Forward();
    void Reverse();

    GuiPinIn<float> value_;
    GuiPinOut<std::u16string> text_;
    GuiPinIn<int32_t> decimals_;
    float last_shown_ = 0.0f;  // the value the shown text reads as
};

class ui_conv_int_text : public GuiObjectNonVisibleBase {
public:
    ui_conv_int_text();
    GuiPinIn<int32_t>& In() { return in_; }
    GuiPinOut<std::u16string>& Text() { return text_; }

private:
    void Forward();
    void Reverse();

    GuiPinIn<int32_t> in_;
    GuiPinOut<std::u16string> text_;
};
