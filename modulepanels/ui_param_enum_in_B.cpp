/*
 * Passes a list value both ways between a stored variable and a panel control. Loading and plug
 * events bring in the stored list and value, OnVariableChanged sends the value to the control, and
 * OnControlValueChanged brings a choice back. Both directions share busy_, which stops a write
 * from echoing back.
 */
#include "modulepanels/ui_param_enum_in_B.h"

#include "document/IPlug.h"
#include "platform/conversion.h"

TL_IMPLEMENT_SERIAL(ui_param_enum_in_B, CUG, 1, false)

void ui_param_enum_in_B::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    if (!loading) return;
    if (IPlug* list_out = FindPlugByName(u"List Out")) value_.SetEnumList(list_out->GetListText());
    // The stored value goes to the panel's list control.
    OnVariableChanged(&value_);
}

void ui_param_enum_in_B::OnPlugEvent(IPlug* plug, IPlug* origin, int32_t code) {
    if (code == doc_notify::plug_value && plug != nullptr) {
        // The list goes in before the value, so whoever is told of the value finds the new list in
        // place. The value arrives as text: "3" becomes 3.
        value_.SetEnumList(plug->GetListText());
        value_.SetValue(static_cast<int16_t>(WStringToInt(plug->GetValueText())), nullptr);
    }
    CUG::OnPlugEvent(plug, origin, code);
}

void ui_param_enum_in_B::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    switch (pin_id) {
        case PN_NAME:
            binding->SetVariable(&name_);
            break;
        case PN_VALUE:
            binding->SetVariable(&value_);
            break;
        case PN_LIST_OUT:
            binding->SetControl(&list_out_);
            break;
        default:
            break;
    }
}

void ui_param_enum_in_B::OnControlValueChanged(generic_control* control) {
    if (control != &list_out_ || busy_) return;
    busy_ = true;
    value_.SetValueFromOwner(list_out_.GetValue());
    busy_ = false;
}

void ui_param_enum_in_B::OnVariableChanged(generic_variable* variable) {
    // The base class is told of every change, including those made while busy_ is set.
    CUG::OnVariableChanged(variable);
    if (variable != &value_ || busy_) return;
    busy_ = true;
    list_out_.SetValue(value_.GetValue());
    busy_ = false;
}
