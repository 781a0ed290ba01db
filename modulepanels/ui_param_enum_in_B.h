#pragma once
// "PatchMemListIn_B": keeps a list value ("Value", with its "Name") in the patch memory of
// its container and feeds it to a list control on the panel joined to "List Out"; a choice
// made on that control comes back into "Value". A change of the "Value" plug's stored value
// or list (a program change) reaches the list control without any user action. GUI thread
// only.

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

class ui_param_enum_in_B : public CUG {
    TL_DECLARE_SERIAL(ui_param_enum_in_B)

public:
    enum pin { PN_NAME = 0, PN_VALUE = 1, PN_LIST_OUT = 2 };

    ui_param_enum_in_B() = default;
    explicit ui_param_enum_in_B(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_param_enum_in_B>(type); }

    void AttachToDocument(bool loading) override;
    void OnPlugEvent(IPlug* plug, IPlug* origin, int32_t code) override;
    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_variable* variable) override;

private:
    gui_module::text_variable name_{this};
    gui_module::enum_variable value_{this};
    gui_module::enum_control list_out_{this};
    bool busy_ = false;  // set while the module passes the value on
};
