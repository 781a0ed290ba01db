#pragma once
// The two document-side list converters:
//   "Sdk2 Enum To IntText" (ui_conv_enum_int_text): a list value to its index ("Choice") and
//       its list text ("Item List"); a listener's write into "Choice" goes back upstream.
//   "Sdk2 IntText to Enum" (ui_conv_int_text_enum): an index and a list text to a list value;
//       a listener's write into the list value goes back upstream as the index.
// List values are 16-bit: an index travels as its low 16 bits. GUI thread only.

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

class ui_conv_enum_int_text : public CUG {
    TL_DECLARE_SERIAL(ui_conv_enum_int_text)

public:
    enum pin { PN_VALUE = 0, PN_CHOICE = 1, PN_ITEM_LIST = 2 };

    ui_conv_enum_int_text() = default;
    explicit ui_conv_enum_int_text(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_conv_enum_int_text>(type); }

    void AttachToDocument(bool loading) override;
    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnControlMetaDataChanged(generic_control* control) override;
    void OnVariableChanged(generic_variable* variable) override;

private:
    gui_module::enum_control value_{this};
    gui_module::int_variable choice_{this};
    gui_module::text_variable item_list_{this};
};

class ui_conv_int_text_enum : public CUG {
    TL_DECLARE_SERIAL(ui_conv_int_text_enum)

public:
    enum pin { PN_CHOICE = 0, PN_ITEM_LIST = 1, PN_VALUE = 2 };

    ui_conv_int_text_enum() = default;
    explicit ui_conv_int_text_enum(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_conv_int_text_enum>(type); }

    void AttachToDocument(bool loading) override;
    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_variable* variable) override;

private:
    gui_module::int_control choice_{this};
    gui_module::text_control item_list_{this};
    gui_module::enum_variable value_{this};
};
