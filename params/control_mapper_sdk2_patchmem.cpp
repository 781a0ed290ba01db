/*
 * Joins a plug's value object to one field of a patch parameter through two-way pins. Make picks
 * the adapter for a datatype, its constructor registers the pins, and Bind then attaches the
 * control before it binds any pin. The adapter's lifetime hangs on the value pin alone:
 * disconnecting that pin deletes the adapter.
 */
#include "params/control_mapper_sdk2_patchmem.h"

#include <string>

#include "document/values/GuiPatchAutomator.h"
#include "document/values/MetaData.h"
#include "params/FieldTypes.h"

bool sdk2_patch_memory_mapper::DeleteOnDisconnect() {
    if (deleter_)
        deleter_(this);
    else
        delete this;
    // The adapter may already be gone here, so nothing after the deletion may touch a member.
    return true;
}

void sdk2_patch_memory_mapper::DeleteWhenDisconnected(GuiPin& value_pin) {
    value_pin.AddDelegate(
        new GuiPinDisconnectDelegate<sdk2_patch_memory_mapper>(this, &sdk2_patch_memory_mapper::DeleteOnDisconnect));
}

template <typename T, typename M, typename P, typename Q>
bool control_mapper_sdk2_patchmem<T, M, P, Q>::Bind(generic_variable* value, GuiPatchAutomator& automator,
                                                    int32_t handle, int32_t field) {
    // A value of the wrong type stops here, before any pin is bound to the automator.
    if (!control_.Attach(value)) return false;
    // Binding the pin delivers the parameter's current value to the plug.
    automator.BindControl(handle, field, gui_value_traits<P>::datatype, &value_pin_, false);
    // For bool and int this block compiles away, so their pin 1 stays unbound.
    if constexpr (std::is_same_v<M, MetaData_enum> || std::is_same_v<M, MetaData_filename>) {
        // The value field's list or file extension: a plug that has one hands it over now.
        if (field == FT_VALUE) {
            constexpr int32_t second_field = std::is_same_v<M, MetaData_enum> ? FT_ENUM_LIST : FT_FILE_EXTENSION;
            automator.BindControl(handle, second_field, gui_value_traits<std::u16string>::datatype, &second_pin_,
                                  false);
            // Set before the text is pushed by hand: metadata heard during Attach was ignored
            // while this was false.
            second_bound_ = true;
            std::u16string text;
            if constexpr (std::is_same_v<M, MetaData_enum>)
                text = control_.GetMetaData().GetEnumList();
            else
                text = control_.GetMetaData().GetFileType();
            // An empty text is not sent, so it does not overwrite what the parameter already
            // holds.
            if (!text.empty()) second_pin_.SetValue(text);
        }
    }
    return true;
}

control_mapper_sdk2_patchmem_float::control_mapper_sdk2_patchmem_float() {
    using self = control_mapper_sdk2_patchmem_float;
    value_pin_.Register(this, 0, new GuiPinUpdateDelegate_A<self>(this, &self::OnValuePinChanged));
    // Both range pins share one handler, which rereads the two values together.
    maximum_pin_.Register(this, 1, new GuiPinUpdateDelegate_A<self>(this, &self::OnRangePinsChanged));
    minimum_pin_.Register(this, 2, new GuiPinUpdateDelegate_A<self>(this, &self::OnRangePinsChanged));
    DeleteWhenDisconnected(value_pin_);
}

bool control_mapper_sdk2_patchmem_float::Bind(generic_variable* value, GuiPatchAutomator& automator, int32_t handle,
                                              int32_t field) {
    if (!control_.Attach(value)) return false;
    automator.BindControl(handle, field, gui_value_traits<float>::datatype, &value_pin_, false);
    // Any other field leaves the range pins unbound.
    if (field == FT_VALUE) {
        automator.BindControl(handle, FT_RANGE_HI, gui_value_traits<float>::datatype, &maximum_pin_, false);
        automator.BindControl(handle, FT_RANGE_LO, gui_value_traits<float>::datatype, &minimum_pin_, false);
    }
    return true;
}

// Bind of the template is defined in this file, so a new type combination has to be instantiated
// here to link. Example: datatype 0 keeps an int16_t in the plug but sends int32_t through the
// value pin.
std::unique_ptr<sdk2_patch_memory_mapper> sdk2_patch_memory_mapper::Make(int32_t datatype) {
    switch (datatype) {
        case 0:
            return std::make_unique<control_mapper_sdk2_patchmem<int16_t, MetaData_enum, int32_t, std::u16string>>();
        case 1:
            return std::make_unique<
                control_mapper_sdk2_patchmem<std::u16string, MetaData_filename, std::u16string, std::u16string>>();
        case 4:
            return std::make_unique<control_mapper_sdk2_patchmem<bool, MetaData_none, bool, int32_t>>();
        case 6:
            return std::make_unique<control_mapper_sdk2_patchmem_float>();
        case 8:
            return std::make_unique<control_mapper_sdk2_patchmem<int32_t, MetaData_none, int32_t, int32_t>>();
        default:
            return nullptr;
    }
}
