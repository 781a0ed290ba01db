#include "modules/signal/ug_fixed_values.h"

#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_fixed_values::CreateInstance() {
    return new (std::nothrow) ug_fixed_values();
}

void ug_fixed_values::ListInterface(std::vector<InterfaceObject*>& d) {
    // Flags 0x6C: variable, keeps its value, auto-duplicating, auto-renaming. Not bound: each
    // plug made from this pattern holds its own value.
    module_pins::audio(d, nullptr, u"Spare Value", DR_OUT, u"0", u"", 0x6C, u"Pre-Set Voltage");
}

void ug_fixed_values::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_base::SleepWhenIdle);
    for (UPlug* p : plugs) {
        if (p->direction != UPlug::DR_OUT) continue;
        if (p->datatype == UPlug::DT_AUDIO)
            p->SetState(clock, ST_STATIC);
        else
            SendPinValue(clock, p);
    }
}
