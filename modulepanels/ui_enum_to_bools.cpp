/*
 * Turns the bool input that goes true into a list value, and a list value written by a listener
 * back into bools. Plug i stands for the value i - PN_FIRST_SPARE, so plug order is the mapping.
 * selected_ remembers which control to switch off when the choice moves, and must not outlive that
 * control's plug.
 */
#include "modulepanels/ui_enum_to_bools.h"

#include "document/IPlug.h"

TL_IMPLEMENT_SERIAL(ui_enum_to_bools, CUG, 1, false)

void ui_enum_to_bools::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    if (!loading) return;
    for (int32_t i = PN_FIRST_SPARE; i < PlugCount(); ++i) {
        generic_control* control = GetPlug(i)->GetSdk2Control();
        auto* spare = gui_module::AsBoolControl(control);
        // The first true input in plug order wins: plug 3 gives the value 2. If none is true, the
        // value and selected_ stay as they are.
        if (spare == nullptr || !spare->GetValue()) continue;
        value_.SetValueFromOwner(static_cast<int16_t>(i - PN_FIRST_SPARE));
        selected_ = control;
        return;
    }
}

void ui_enum_to_bools::RemovePlug(IPlug* plug) {
    // Fetched while the plug still exists; afterwards the pointer is only compared, never
    // followed.
    const generic_control* removed = plug->GetSdk2Control();
    CUG::RemovePlug(plug);
    if (removed != nullptr && removed == selected_) selected_ = nullptr;
    // The spares after the removed one now stand for other values: start again from 0, and
    // let every listener (and the step below) hear it.
    value_.SetValue(0, nullptr);
    NotifyParentChanged();
}

void ui_enum_to_bools::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    if (pin_id == PN_VALUE) binding->SetVariable(&value_);
}

void ui_enum_to_bools::OnControlValueChanged(generic_control* control) {
    for (int32_t i = PN_FIRST_SPARE; i < PlugCount(); ++i) {
        if (GetPlug(i)->GetSdk2Control() != control) continue;
        auto* spare = gui_module::AsBoolControl(control);
        // An input going false changes neither the list value nor selected_.
        if (spare != nullptr && spare->GetValue()) {
            value_.SetValueFromOwner(static_cast<int16_t>(i - PN_FIRST_SPARE));
            selected_ = control;
        }
        return;
    }
}

void ui_enum_to_bools::OnVariableChanged(generic_variable* variable) {
    if (variable != &value_) {
        CUG::OnVariableChanged(variable);
        return;
    }
    const int32_t a = value_.GetValue();
    // With 4 plugs the values 0 to 2 have an input; others change no bool.
    if (a < 0 || a + PN_FIRST_SPARE >= PlugCount()) return;
    IPlug* plug = GetPlug(a + PN_FIRST_SPARE);
    if (plug->IsSpare()) return;
    generic_control* target = plug->GetSdk2Control();
    if (selected_ != nullptr && selected_ != target) {
        if (auto* before = gui_module::AsBoolControl(selected_)) before->SetValue(false);
    }
    selected_ = target;
    if (auto* now = gui_module::AsBoolControl(target)) now->SetValue(true);
}
