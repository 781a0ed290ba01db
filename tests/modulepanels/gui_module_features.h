#pragma once
// Reaching a GUI module's own value objects the way a plug binding does (through
// GetModuleFeature), so that tests join real variables and controls to them.

#include <cmath>

#include "document/CUG.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/values/control_std.h"
#include "document/values/variable.h"

namespace gui_test {

inline generic_variable* VariableOf(CUG& module, int32_t pin) {
    Plug_decorator_sdk2 binding;
    module.GetModuleFeature(pin, &binding);
    return binding.GetSdk2Variable(nullptr);
}

inline generic_control* ControlOf(CUG& module, int32_t pin) {
    Plug_decorator_sdk2 binding;
    module.GetModuleFeature(pin, &binding);
    return binding.GetSdk2Control(nullptr);
}

// A control of the test that watches (and writes) a module's output.
template <typename T, typename M>
struct probe : control_std<T, M> {
    int changes = 0;
    void OnFeatureValueChanged() override { ++changes; }
    bool Watch(generic_variable* v) { return this->Attach(v); }
};

}  // namespace gui_test
