#pragma once
// "UiFloatScaler": maps a value onto another and back. Forward: "Value Out" =
// ("Value In" - "Add") / "Multiply by"; reverse (a listener writes "Value Out"): "Value In"
// = "Add" + "Value Out" * "Multiply by", written upstream; when upstream takes another value
// than the one written (a parameter fits it to its range), the forward direction runs again
// and "Value Out" shows the value taken. "Multiply by" and "Add" are values the module owns; a change of them recomputes nothing. With "Multiply by" 0 the forward
// direction does nothing. GUI thread only.

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

class ui_float_scaler : public CUG {
    TL_DECLARE_SERIAL(ui_float_scaler)

public:
    enum pin { PN_VALUE_OUT = 0, PN_MULTIPLY = 1, PN_ADD = 2, PN_VALUE_IN = 3 };

    ui_float_scaler() = default;
    explicit ui_float_scaler(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_float_scaler>(type); }

    void AttachToDocument(bool loading) override;
    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_variable* variable) override;

private:
    // Forward: "Value Out" from "Value In", every listener told.
    void ShowInput();

    gui_module::float_variable value_out_{this};
    gui_module::float_variable multiply_{this};
    gui_module::float_variable add_{this};
    gui_module::float_control value_in_{this};
    bool busy_ = false;  // set while the module writes, so the write does not come back
};
