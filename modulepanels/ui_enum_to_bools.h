#pragma once
// "List To Bools": the reverse of "Bools to List" over bool inputs. Its autoduplicating
// spares stand for the list values 0, 1, 2 ... in plug order; a spare told true makes its
// index the list value, and a listener's write of a list value sets the matching spare's
// upstream bool true and the one selected before false. GUI thread only.

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

class ui_enum_to_bools : public CUG {
    TL_DECLARE_SERIAL(ui_enum_to_bools)

public:
    enum pin { PN_VALUE = 0, PN_FIRST_SPARE = 1 };

    ui_enum_to_bools() = default;
    explicit ui_enum_to_bools(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_enum_to_bools>(type); }

    void AttachToDocument(bool loading) override;
    void RemovePlug(IPlug* plug) override;
    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_variable* variable) override;

private:
    gui_module::enum_variable value_{this};
    generic_control* selected_ = nullptr;  // a spare's control (owned by its plug's binding)
};
