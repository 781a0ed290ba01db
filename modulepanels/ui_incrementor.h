#pragma once
// "Increment" and "Increment2": step a list value to the next or previous item of the list
// that the variable joined to "Value" carries, optionally wrapping from the last item to the
// first and back. "Increment" steps when its bool inputs are told false; "Increment2" when a
// listener writes false into its bool outputs. "Wrap" is a plain value: its change triggers
// nothing. GUI thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

// The step rule shared by both modules: the value after (up) or before (down) `current` in
// the enum list `list`. Nothing for an empty list. With several items of the current value,
// up goes from the last of them and down from the first.
std::optional<int16_t> StepEnumValue(const std::u16string& list, int16_t current, bool up, bool wrap);

class ui_incrementor : public CUG {
    TL_DECLARE_SERIAL(ui_incrementor)

public:
    enum pin { PN_VALUE = 0, PN_INCREMENT = 1, PN_DECREMENT = 2, PN_WRAP = 3 };

    ui_incrementor() = default;
    explicit ui_incrementor(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_incrementor>(type); }

    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnControlValueChanged(generic_control* control) override;

private:
    void Step(bool up);

    gui_module::enum_control value_{this};
    gui_module::bool_control increment_{this};
    gui_module::bool_control decrement_{this};
    variable<bool, MetaData_none> wrap_;  // no owner: its changes reach nobody here
};

class ui_incrementor2 : public CUG {
    TL_DECLARE_SERIAL(ui_incrementor2)

public:
    enum pin { PN_VALUE = 0, PN_INCREMENT = 1, PN_DECREMENT = 2, PN_WRAP = 3 };

    ui_incrementor2() = default;
    explicit ui_incrementor2(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_incrementor2>(type); }

    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnVariableChanged(generic_variable* variable) override;

private:
    void Step(bool up);

    gui_module::enum_control value_{this};
    gui_module::bool_variable increment_{this};
    gui_module::bool_variable decrement_{this};
    variable<bool, MetaData_none> wrap_;
};
