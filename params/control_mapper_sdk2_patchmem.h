#pragma once
// The patch memory of a GUI plug declared in the SDK2 form (a GUI output backed by a patch
// parameter, such as a slider's "patchValue" or a GUI module's list value): an adapter that
// joins the plug's value object to a field of its parameter through the patch manager's
// panel adapter (GuiPatchAutomator). Values flow both ways: a parameter change reaches the
// plug's value (and every control joined to it), and a change of the plug's value made by
// anybody else reaches the parameter (and through it the audio side).
//
// One template serves every value type: T and M are the plug value's types, P the type of
// the panel adapter's pin for the parameter field (enum values travel as int). Owned by the
// patch manager. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "document/values/GuiPin.h"
#include "document/values/GuiPinUpdateDelegate.h"
#include "document/values/HasGuiPins.h"
#include "document/values/control_std.h"
#include "document/values/has_features.h"

class GuiPatchAutomator;
class generic_variable;

class sdk2_patch_memory_mapper : public HasGuiPins, public has_features {
public:
    ~sdk2_patch_memory_mapper() override = default;
    // Watches `value` (the plug's value object) and binds the value pin to the parameter
    // field; the parameter's value then becomes the plug's. False when `value` is not of the
    // adapter's type (nothing is bound then).
    virtual bool Bind(generic_variable* value, GuiPatchAutomator& automator, int32_t handle, int32_t field) = 0;

    // The adapter for a plug datatype (0 enum, 1 text, 4 bool, 6 float, 8 int); null for the
    // others.
    static std::unique_ptr<sdk2_patch_memory_mapper> Make(int32_t datatype);
};

template <typename T, typename M, typename P>
class control_mapper_sdk2_patchmem : public sdk2_patch_memory_mapper {
public:
    control_mapper_sdk2_patchmem() {
        value_pin_.Register(this, 0,
                            new GuiPinUpdateDelegate_A<control_mapper_sdk2_patchmem>(
                                this, &control_mapper_sdk2_patchmem::OnValuePinChanged));
        if constexpr (std::is_same_v<M, MetaData_enum>) list_pin_.Register(this, 1, nullptr);
    }
    // The control first: it leaves the plug's value while the pin can still be told nothing.
    ~control_mapper_sdk2_patchmem() override { control_.Disconnect(); }

    bool Bind(generic_variable* value, GuiPatchAutomator& automator, int32_t handle, int32_t field) override;

    // Parameter to plug.
    void OnValuePinChanged() {
        if (control_.IsBound()) control_.SetValue(static_cast<T>(value_pin_.GetValue()));
    }
    // Plug to parameter: any change of the watched value but the adapter's own write.
    void OnControlValueChanged(generic_control* control) override {
        if (control == &control_) value_pin_.SetValue(static_cast<P>(control_.GetValue()));
    }
    // A list value's items go to the parameter's enum list, so that the parameter names its
    // values and maps a normalised value (host automation) onto them. Only once bound: the
    // control hears the list as soon as it joins the value, before there is a field to take it.
    void OnControlMetaDataChanged(generic_control* control) override {
        if constexpr (std::is_same_v<M, MetaData_enum>) {
            if (control == &control_ && list_bound_) list_pin_.SetValue(control_.GetMetaData().GetEnumList());
        }
    }

private:
    GuiPinIn<P> value_pin_;
    control_addin<T, M> control_{this};
    // Enum values only: pin 1, the parameter's enum list, written from the plug's list.
    GuiPinIn<std::u16string> list_pin_;
    bool list_bound_ = false;
};
