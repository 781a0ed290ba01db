#include "modulepanels/ui_text_to_float.h"

#include <optional>

#include "platform/conversion.h"

TL_IMPLEMENT_SERIAL(ui_text_to_float, CUG, 1, false)

void ui_text_to_float::Init() {
    decimals_.SetEnumList(kDecimalsList);
    decimals_.StoreValue(-1);
}

void ui_text_to_float::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    if (value_.IsBound()) ShowValue();
}

void ui_text_to_float::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    switch (pin_id) {
        case PN_VALUE:
            binding->SetControl(&value_);
            break;
        case PN_TEXT:
            binding->SetVariable(&text_);
            break;
        case PN_DECIMALS:
            binding->SetVariable(&decimals_);
            break;
        default:
            break;
    }
}

void ui_text_to_float::ShowValue() {
    busy_ = true;
    // Written with no source control, so every listener hears it (and the module's own
    // reverse step is held off by the busy flag).
    text_.SetValue(FloatToText(value_.GetValue(), decimals_.GetValue()), nullptr);
    busy_ = false;
}

void ui_text_to_float::OnControlValueChanged(generic_control* control) {
    if (control == &value_) ShowValue();
}

void ui_text_to_float::OnVariableChanged(generic_variable* variable) {
    if (variable == &text_ && !busy_) {
        // A listener's text (a readout left after typing): a number goes upstream; a text
        // that is no number changes nothing. Either way the text then shows the value that
        // applies (a value the source fits to its range, or the one kept), in this module's
        // own form.
        if (const std::optional<double> number = TypedNumber(text_.GetValue()))
            value_.SetValue(static_cast<float>(*number));
        ShowValue();
    } else if (variable == &decimals_) {
        ShowValue();
    }
    CUG::OnVariableChanged(variable);
}
