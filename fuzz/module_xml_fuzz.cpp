// libFuzzer target: the XML description of SDK3 module types, read into Module_Info3 types.
// Findings are message boxes (recorded, not echoed); any crash, hang or unusable type is a
// fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modules/plugins/Module_Info3.h"
#include "params/HostControls.h"
#include "platform/MessageBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool set_up = [] {
        platform::set_message_box_echo(false);
        Module_Info3::HostControlLookup = &LookupHostControl;
        return true;
    }();
    (void)set_up;

    const auto types = ReadModuleDescriptions(u"fuzz.xml", std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& type : types) {
        if (!type) __builtin_trap();
        for (int i = 0; type->GetPinByIndex(i); ++i) (void)type->GetPinByIndex(i)->GetRange();
        for (const auto& [id, pin] : type->GuiPins()) (void)pin->HasAutomaticList();
        for (int i = 0; type->GetParameterByIndex(i); ++i) (void)type->GetParameterByIndex(i)->name.size();
    }
    platform::clear_message_boxes();
    return 0;
}
