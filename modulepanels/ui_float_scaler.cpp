#include "modulepanels/ui_float_scaler.h"

TL_IMPLEMENT_SERIAL(ui_float_scaler, CUG, 1, false)

void ui_float_scaler::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    // A module placed at run time starts with a useful factor; a loaded one keeps what its
    // plugs hold.
    if (!loading) multiply_.SetValueFromOwner(0.1f);
}

void ui_float_scaler::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    switch (pin_id) {
        case PN_VALUE_OUT:
            binding->SetVariable(&value_out_);
            break;
        case PN_MULTIPLY:
            binding->SetVariable(&multiply_);
            break;
        case PN_ADD:
            binding->SetVariable(&add_);
            break;
        case PN_VALUE_IN:
            binding->SetControl(&value_in_);
            break;
        default:
            break;
    }
}

void ui_float_scaler::OnControlValueChanged(generic_control* control) {
    if (control != &value_in_ || busy_) return;
    ShowInput();
}

void ui_float_scaler::ShowInput() {
    const float multiply = multiply_.GetValue();
    if (multiply == 0.0f) return;
    const double out = (static_cast<double>(value_in_.GetValue()) - add_.GetValue()) / multiply;
    busy_ = true;
    value_out_.SetValueFromOwner(static_cast<float>(out));
    busy_ = false;
}

void ui_float_scaler::OnVariableChanged(generic_variable* variable) {
    CUG::OnVariableChanged(variable);
    if (variable != &value_out_ || busy_) return;
    const double in = static_cast<double>(add_.GetValue()) +
                      static_cast<double>(value_out_.GetValue()) * static_cast<double>(multiply_.GetValue());
    const auto asked = static_cast<float>(in);
    busy_ = true;
    value_in_.SetValue(asked);
    busy_ = false;
    // The value upstream may have taken another value (a parameter fits it to its range):
    // the output then shows the value taken, to every listener, the one that set it too.
    if (value_in_.GetValue() != asked) ShowInput();
}
