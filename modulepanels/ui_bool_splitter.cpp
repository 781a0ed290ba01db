#include "modulepanels/ui_bool_splitter.h"

#include "document/IPlug.h"

TL_IMPLEMENT_SERIAL(ui_bool_splitter, CUG, 1, false)

void ui_bool_splitter::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    // A loaded module heard each spare as it was bound; one placed at run time takes the
    // first spare's value and hands it to every listener.
    if (loading || PlugCount() < 2) return;
    if (auto* first = gui_module::AsBoolControl(GetPlug(PN_SPARE)->GetSdk2Control()))
        in_.SetValue(first->GetValue(), nullptr);
}

void ui_bool_splitter::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    if (pin_id == PN_IN) binding->SetVariable(&in_);
}

void ui_bool_splitter::OnControlValueChanged(generic_control* control) {
    for (int32_t i = PN_SPARE; i < PlugCount(); ++i) {
        if (GetPlug(i)->GetSdk2Control() != control) continue;
        if (auto* spare = gui_module::AsBoolControl(control)) in_.SetValueFromOwner(spare->GetValue());
        return;
    }
}

void ui_bool_splitter::OnVariableChanged(generic_variable* variable) {
    if (variable != &in_) {
        CUG::OnVariableChanged(variable);
        return;
    }
    const bool value = in_.GetValue();
    // The last plug is the unjoined spare. Each write may reach other modules, which must
    // not change this module's plugs; the count is read again on every turn all the same.
    for (int32_t i = PN_SPARE; i < PlugCount() - 1; ++i) {
        if (auto* spare = gui_module::AsBoolControl(GetPlug(i)->GetSdk2Control())) spare->SetValue(value);
    }
}
