/*
 * Makes converters by datatype code and splices one between a plain control and an upstream
 * variable. The converter lives only as long as it has listeners, so until the control is attached
 * this code has to free it itself.
 */
#include "document/values/in_gui_converter.h"

#include <string>

in_gui_converter_base* CreateGuiConverter(int32_t datatype) {
    switch (datatype) {
        case 0:
            return new in_gui_converter<int16_t, MetaData_enum>();
        case 1:
            return new in_gui_converter<std::u16string, MetaData_filename>();
        case 4:
            return new in_gui_converter<bool, MetaData_none>();
        case 6:
            return new in_gui_converter<float, MetaData_ranged<float>>();
        case 8:
            return new in_gui_converter<int32_t, MetaData_none>();
        default:
            return nullptr;
    }
}

bool bind_through_converter(generic_control* control, generic_feature* upstream, int32_t datatype) {
    if (control == nullptr) return false;
    // The old feature may delete itself in RemoveListener when this was its last listener, so it
    // is not used afterwards.
    if (generic_feature* old = control->GetFeature(); old != nullptr && control->IsBound()) {
        old->RemoveListener(control);
        control->LetGo();
    }
    in_gui_converter_base* converter = CreateGuiConverter(datatype);
    if (converter == nullptr) return false;
    // Upstream comes first: the converter then already holds the upstream value when the control
    // attaches.
    converter->GetControl()->Attach(upstream);
    if (!control->Attach(converter->GetVariable())) {
        // Nobody watches the converter: it would never be freed.
        delete converter;
        return false;
    }
    return true;
}
