#pragma once
// The value objects the document-side GUI modules bind to their plugs. Each uses exactly the
// value and metadata types that a GUI plug's binding makes for its datatype (enum, text,
// bool, float, int), because a control binds only to a variable of the same two types: a
// module's own control must be able to watch a variable that a plug binding made, and the
// reverse.

#include <cstdint>
#include <string>

#include "document/PlugDescriptionDecorator.h"
#include "document/values/MetaData.h"
#include "document/values/control_std.h"
#include "document/values/variable.h"

namespace gui_module {

using enum_variable = variable_addin<int16_t, MetaData_enum>;
using enum_control = control_addin<int16_t, MetaData_enum>;
using text_variable = variable_addin<std::u16string, MetaData_filename>;
using text_control = control_addin<std::u16string, MetaData_filename>;
using bool_variable = variable_addin<bool, MetaData_none>;
using bool_control = control_addin<bool, MetaData_none>;
using float_variable = variable_addin<float, MetaData_none>;
using float_control = control_addin<float, MetaData_none>;
using int_variable = variable_addin<int32_t, MetaData_none>;
using int_control = control_addin<int32_t, MetaData_none>;

// The typed views of a feature or control a plug binding made (null for another type).
inline variable_base<bool, MetaData_none>* AsBoolVariable(generic_variable* v) {
    return dynamic_cast<variable_base<bool, MetaData_none>*>(v);
}
inline control_std<bool, MetaData_none>* AsBoolControl(generic_control* c) {
    return dynamic_cast<control_std<bool, MetaData_none>*>(c);
}

// The document factory of a GUI module class.
template <class T>
CDocOb* Make(Module_Info* type) {
    return new T(type);
}

}  // namespace gui_module
