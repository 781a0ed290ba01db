#include "params/control_mapper_sdk2_patchmem.h"

#include <string>

#include "document/values/GuiPatchAutomator.h"
#include "document/values/MetaData.h"
#include "params/FieldTypes.h"

template <typename T, typename M, typename P>
bool control_mapper_sdk2_patchmem<T, M, P>::Bind(generic_variable* value, GuiPatchAutomator& automator,
                                                 int32_t handle, int32_t field) {
    if (!control_.Attach(value)) return false;
    // Binding the pin delivers the parameter's current value to the plug.
    automator.BindControl(handle, field, gui_value_traits<P>::datatype, &value_pin_, false);
    if constexpr (std::is_same_v<M, MetaData_enum>) {
        // The value field's list: a plug that already has items hands them over now.
        if (field == FT_VALUE) {
            automator.BindControl(handle, FT_ENUM_LIST, gui_value_traits<std::u16string>::datatype, &list_pin_,
                                  false);
            list_bound_ = true;
            const std::u16string items = control_.GetMetaData().GetEnumList();
            if (!items.empty()) list_pin_.SetValue(items);
        }
    }
    return true;
}

std::unique_ptr<sdk2_patch_memory_mapper> sdk2_patch_memory_mapper::Make(int32_t datatype) {
    switch (datatype) {
        case 0:
            return std::make_unique<control_mapper_sdk2_patchmem<int16_t, MetaData_enum, int32_t>>();
        case 1:
            return std::make_unique<control_mapper_sdk2_patchmem<std::u16string, MetaData_filename, std::u16string>>();
        case 4:
            return std::make_unique<control_mapper_sdk2_patchmem<bool, MetaData_none, bool>>();
        case 6:
            return std::make_unique<control_mapper_sdk2_patchmem<float, MetaData_none, float>>();
        case 8:
            return std::make_unique<control_mapper_sdk2_patchmem<int32_t, MetaData_none, int32_t>>();
        default:
            return nullptr;
    }
}
