/*
 * Creates the module and lists its output pins, named by number from 1: outputs_[0] is bound to
 * pin "1" and outputs_[11] to "12".
 */
#include "modules/signal/ug_soundcard_in.h"

#include <new>
#include <string>

#include "registry/pin_list_helpers.h"

ug_base* ug_soundcard_in::CreateInstance() {
    return new (std::nothrow) ug_soundcard_in();
}

void ug_soundcard_in::ListInterface(std::vector<InterfaceObject*>& d) {
    for (int32_t i = 0; i < kChannels; ++i) {
        const std::string digits = std::to_string(i + 1);
        const std::u16string name(digits.begin(), digits.end());
        module_pins::audio(d, &outputs_[i], name, DR_OUT, u"", u"", 0);
    }
}
