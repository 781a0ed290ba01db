#pragma once
// "Bool Splitter": joins one bool ("In") to any number of bools (its autoduplicating
// "Spare" inputs). A change on any joined spare becomes "In"; a listener's write into "In" is
// written upstream of every joined spare (never into the unjoined last one). GUI thread only.

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

class ui_bool_splitter : public CUG {
    TL_DECLARE_SERIAL(ui_bool_splitter)

public:
    enum pin { PN_IN = 0, PN_SPARE = 1 };

    ui_bool_splitter() = default;
    explicit ui_bool_splitter(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_bool_splitter>(type); }

    void AttachToDocument(bool loading) override;
    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_variable* variable) override;

private:
    gui_module::bool_variable in_{this};
};
