#pragma once
// "Text To Float": shows a float as text with a chosen number of decimals (-1: chosen by
// magnitude) and reads typed text back. Forward: the text is formatted and stored so that
// every listener hears it; reverse: a listener's text that is a plain decimal number
// (`TypedNumber`) is written upstream, any other text changes nothing, and the text then
// shows the value that applies, formatted as forward. A change of "Decimal Places" reformats
// at once. A loaded module shows its text again once all its plugs are attached: the value is
// bound (and shown) before the stored "Decimal Places" reaches its variable, which tells the
// module nothing. GUI thread only.

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

class ui_text_to_float : public CUG {
    TL_DECLARE_SERIAL(ui_text_to_float)

public:
    enum pin { PN_VALUE = 0, PN_TEXT = 1, PN_DECIMALS = 2 };
    static constexpr const char16_t* kDecimalsList = u"<auto>=-1,0,1,2,3,4,5,6,7,8,9,10";

    ui_text_to_float() { Init(); }
    explicit ui_text_to_float(Module_Info* type) : CUG(type) { Init(); }
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_text_to_float>(type); }

    void AttachToDocument(bool loading) override;
    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_variable* variable) override;

private:
    void Init();
    void ShowValue();

    gui_module::float_control value_{this};
    gui_module::text_variable text_{this};
    gui_module::enum_variable decimals_{this};
    bool busy_ = false;  // set while the module writes its text
};
