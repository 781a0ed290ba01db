#pragma once
// The patch memory of a GUI plug declared in the SDK2 form (a GUI output backed by a patch
// parameter, such as a slider's "patchValue" or a GUI module's list value): an adapter that
// joins the plug's value object to a field of its parameter through the patch manager's
// panel adapter (GuiPatchAutomator). Values flow both ways: a parameter change reaches the
// plug's value (and every control joined to it), and a change of the plug's value made by
// anybody else reaches the parameter (and through it the audio side).
//
// Pins: 0 the value; 1 a second value by type (enum: the list text, bound to the parameter's
// enum list; text: the file-type text, bound to its file extension; bool and int: an int set
// to 0 whenever the value's metadata changes, bound to nothing); the float adapter has 1 the
// maximum and 2 the minimum, bound to the parameter's range. One template serves the value
// types but float: T and M are the plug value's types, P the type of the value pin (enum
// values travel as int), Q that of pin 1. The adapter lives until its value pin is
// disconnected (its parameter field goes): then it is deleted, by its owner when it has one.
// Owned by the patch manager. GUI thread only.

#include <cstdint>
#include <functional>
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

    // Who deletes the adapter when its value pin is disconnected (the owner removing it from
    // its list); without one the adapter deletes itself.
    void SetDeleter(std::function<void(sdk2_patch_memory_mapper*)> deleter) { deleter_ = std::move(deleter); }
    // The value pin's disconnect delegate: the adapter is deleted; answers true.
    bool DeleteOnDisconnect();

protected:
    // Registers the value pin's disconnect delegate.
    void DeleteWhenDisconnected(GuiPin& value_pin);

private:
    std::function<void(sdk2_patch_memory_mapper*)> deleter_;
};

template <typename T, typename M, typename P, typename Q>
class control_mapper_sdk2_patchmem : public sdk2_patch_memory_mapper {
public:
    control_mapper_sdk2_patchmem() {
        value_pin_.Register(this, 0,
                            new GuiPinUpdateDelegate_A<control_mapper_sdk2_patchmem>(
                                this, &control_mapper_sdk2_patchmem::OnValuePinChanged));
        second_pin_.Register(this, 1, nullptr);
        DeleteWhenDisconnected(value_pin_);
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
    // values and maps a normalised value (host automation) onto them; a text's file type to
    // its file extension; bool and int set pin 1 to 0. List and file type only once bound:
    // the control hears its metadata as soon as it joins the value, before there is a field
    // to take it.
    void OnControlMetaDataChanged(generic_control* control) override {
        if (control != &control_) return;
        if constexpr (std::is_same_v<M, MetaData_enum>) {
            if (second_bound_) second_pin_.SetValue(control_.GetMetaData().GetEnumList());
        } else if constexpr (std::is_same_v<M, MetaData_filename>) {
            if (second_bound_) second_pin_.SetValue(control_.GetMetaData().GetFileType());
        } else {
            second_pin_.SetValue(Q{});
        }
    }

private:
    GuiPinIn<P> value_pin_;
    // Pin 1: the enum list, the file type, or the int of bool and int values.
    GuiPinIn<Q> second_pin_;
    control_addin<T, M> control_{this};
    bool second_bound_ = false;
};

// A float value with a range. The plug's value carries no range of its own, so the adapter
// keeps it: the parameter's range arrives on pins 1 (maximum) and 2 (minimum); a range set
// here (SetRange, the control's range changing) goes out on them, maximum first.
class control_mapper_sdk2_patchmem_float : public sdk2_patch_memory_mapper {
public:
    control_mapper_sdk2_patchmem_float();
    ~control_mapper_sdk2_patchmem_float() override { control_.Disconnect(); }

    bool Bind(generic_variable* value, GuiPatchAutomator& automator, int32_t handle, int32_t field) override;

    void OnValuePinChanged() {
        if (control_.IsBound()) control_.SetValue(value_pin_.GetValue());
    }
    // The two range pins become the range: maximum and minimum.
    void OnRangePinsChanged() {
        maximum_ = maximum_pin_.GetValue();
        minimum_ = minimum_pin_.GetValue();
    }
    void OnControlValueChanged(generic_control* control) override {
        if (control == &control_) value_pin_.SetValue(control_.GetValue());
    }
    // The range to the parameter: maximum to pin 1, then minimum to pin 2.
    void OnControlMetaDataChanged(generic_control* control) override {
        if (control != &control_) return;
        maximum_pin_.SetValue(maximum_);
        minimum_pin_.SetValue(minimum_);
    }

    float GetMaximum() const { return maximum_; }
    float GetMinimum() const { return minimum_; }
    void SetRange(float minimum, float maximum) {
        minimum_ = minimum;
        maximum_ = maximum;
        OnControlMetaDataChanged(&control_);
    }

private:
    GuiPinIn<float> value_pin_;
    GuiPinIn<float> maximum_pin_;
    GuiPinIn<float> minimum_pin_;
    control_addin<float, MetaData_none> control_{this};
    float maximum_ = 10.0f;
    float minimum_ = 0.0f;
};
