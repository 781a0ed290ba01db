/*
 * Makes splitters by datatype code and hangs GUI outputs on the one a control is bound to. The
 * first call for an unbound control creates the splitter; later calls find it again through the
 * control's feature.
 */
#include "document/values/in_gui_splitter.h"

#include <string>

in_gui_splitter_base* CreateGuiSplitter(int32_t datatype) {
    switch (datatype) {
        case 0:
            return new in_gui_splitter<int16_t, MetaData_enum>();
        case 1:
            return new in_gui_splitter<std::u16string, MetaData_filename>();
        case 4:
            return new in_gui_splitter<bool, MetaData_none>();
        case 6:
            return new in_gui_splitter<float, MetaData_ranged<float>>();
        case 8:
            return new in_gui_splitter<int32_t, MetaData_none>();
        default:
            return nullptr;
    }
}

bool bind_through_splitter(generic_feature* output, generic_control* control, int32_t datatype) {
    if (control == nullptr) return false;
    in_gui_splitter_base* splitter = nullptr;
    if (control->IsBound()) {
        // Null when the control is bound to some other kind of feature; that binding is left as it
        // is.
        splitter = dynamic_cast<in_gui_splitter_base*>(control->GetFeature());
        if (splitter == nullptr) return false;
    } else {
        splitter = CreateGuiSplitter(datatype);
        if (splitter == nullptr) return false;
        if (!control->Attach(splitter->GetVariable())) {
            delete splitter;  // nobody would ever free it
            return false;
        }
    }
    // A false answer here does not undo the control's attachment to the splitter.
    return splitter->AddOutput(output);
}
