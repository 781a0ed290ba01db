#include "modules/control/ug_thrasher.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_base* UThrasher::CreateInstance() {
    return new (std::nothrow) UThrasher();
}

void UThrasher::ListInterface(std::vector<InterfaceObject*>& d) {
    // None of the audio pins is bound: the module never reads or writes them.
    module_pins::audio(d, nullptr, u"Signal in", DR_IN, u"0", u"", 0x1);
    module_pins::audio(d, nullptr, u"Freq", DR_OUT, u"", u"", 0x1);
    module_pins::audio(d, nullptr, u"Resonance", DR_OUT, u"", u"", 0x1);
    module_pins::value(d, &test_points, u"Number of test points", DR_IN, DT_DOUBLE, u"20", u"", 0x40000);
}
