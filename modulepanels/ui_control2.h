#pragma once
// ui_control2: a parameter control module that no module type registers (it exists only
// when a project names its class). It configures itself from the first plug joined to it:
// when a line from one of its outputs becomes that output's only line, it takes the value
// text of the input at the other end, and that input's "ignore program change" setting. It
// adds nothing to the panel. GUI thread only.

#include <string>

#include "document/CControl.h"
#include "modulepanels/gui_module_types.h"

class ui_control2 : public CControl {
    TL_DECLARE_SERIAL(ui_control2)

public:
    ui_control2() = default;
    explicit ui_control2(Module_Info* type) : CControl(type) {}

    void OnLineAdded(CLine2* line) override;

private:
    gui_module::text_variable text_{this};
};
