/*
 * Two mirror-image converters between a list value and its separate index and list text. What
 * comes in through a control is passed on to the variables by the control handlers; what a
 * listener writes into a variable arrives in OnVariableChanged and goes upstream through the
 * control's SetValue. Index and list text are handled separately, so each can change without the
 * other.
 */
#include "modulepanels/ui_conv_enum_int_text.h"

TL_IMPLEMENT_SERIAL(ui_conv_enum_int_text, CUG, 1, false)
TL_IMPLEMENT_SERIAL(ui_conv_int_text_enum, CUG, 1, false)

// ---- ui_conv_enum_int_text ----

void ui_conv_enum_int_text::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    if (!loading) return;
    // The handlers are called directly so that both outputs start from the control's present state
    // instead of waiting for a change.
    OnControlValueChanged(&value_);
    OnControlMetaDataChanged(&value_);
}

void ui_conv_enum_int_text::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    switch (pin_id) {
        case PN_VALUE:
            binding->SetControl(&value_);
            break;
        case PN_CHOICE:
            binding->SetVariable(&choice_);
            break;
        case PN_ITEM_LIST:
            binding->SetVariable(&item_list_);
            break;
        default:
            break;
    }
}

void ui_conv_enum_int_text::OnControlValueChanged(generic_control* control) {
    if (control == &value_) choice_.SetValueFromOwner(value_.GetValue());
}

void ui_conv_enum_int_text::OnControlMetaDataChanged(generic_control* control) {
    if (control == &value_) item_list_.SetValueFromOwner(value_.GetMetaData().GetEnumList());
}

void ui_conv_enum_int_text::OnVariableChanged(generic_variable* variable) {
    if (variable == &choice_) {
        // The cast keeps the low 16 bits: a written 65537 goes upstream as 1, and 40000 as -25536.
        value_.SetValue(static_cast<int16_t>(choice_.GetValue()));
        return;
    }
    if (variable == &item_list_) return;  // the list text is shown, not taken back
    CUG::OnVariableChanged(variable);
}

// ---- ui_conv_int_text_enum ----

void ui_conv_int_text_enum::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    if (!loading) return;
    // The index goes in before the list, so the value reported after a changed list is already the
    // loaded index.
    OnControlValueChanged(&choice_);
    OnControlValueChanged(&item_list_);
}

void ui_conv_int_text_enum::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    switch (pin_id) {
        case PN_CHOICE:
            binding->SetControl(&choice_);
            break;
        case PN_ITEM_LIST:
            binding->SetControl(&item_list_);
            break;
        case PN_VALUE:
            binding->SetVariable(&value_);
            break;
        default:
            break;
    }
}

void ui_conv_int_text_enum::OnControlValueChanged(generic_control* control) {
    if (control == &choice_) {
        // Narrowed like the other converter's index: 70000 becomes 4464.
        value_.SetValueFromOwner(static_cast<int16_t>(choice_.GetValue()));
    } else if (control == &item_list_) {
        // A list that differs tells the listeners of the list change, then of the value.
        value_.SetEnumList(item_list_.GetValue());
    }
}

void ui_conv_int_text_enum::OnVariableChanged(generic_variable* variable) {
    if (variable == &value_) {
        choice_.SetValue(value_.GetValue());
        return;
    }
    CUG::OnVariableChanged(variable);
}
