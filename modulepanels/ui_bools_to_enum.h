#pragma once
// "Bools to List": shows a list value as one bool output per item of its list (a row of
// radio buttons): the bool of the selected item is true, the others false. The module makes,
// renames and removes its bool outputs itself whenever the list changes; a listener's write
// of true into an item's bool selects that item upstream. GUI thread only.
//
// The plugs are rebuilt from inside the notification of a list change, so plugs (and the
// bool variables their bindings own) come and go while the value layer is notifying.

#include <cstdint>

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

class ui_bools_to_enum : public CUG {
    TL_DECLARE_SERIAL(ui_bools_to_enum)

public:
    enum pin { PN_VALUE = 0, PN_FIRST_BOOL = 1 };

    ui_bools_to_enum() = default;
    explicit ui_bools_to_enum(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_bools_to_enum>(type); }

    void AttachToDocument(bool loading) override;
    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnControlMetaDataChanged(generic_control* control) override;
    void OnVariableChanged(generic_variable* variable) override;

private:
    void Recompute();
    void RebuildPlugs();
    void AddBoolPlug(const std::u16string& name);

    gui_module::enum_control value_{this};
    bool busy_ = false;  // set while the bools are recomputed or the plugs rebuilt
};
