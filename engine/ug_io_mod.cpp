#include "engine/ug_io_mod.h"

#include "registry/InterfaceObject.h"

ug_io_mod::ug_io_mod() {
    flags |= kIoModule | kPolyphonyBarrier;
}

ug_base* ug_io_mod::CreateInstance() {
    return new ug_io_mod();
}

void ug_io_mod::ListInterface(std::vector<InterfaceObject*>& d) {
    d.push_back(new InterfaceObject(nullptr, DT_AUDIO, u"Spare", DR_IN, DT_AUDIO, u"0", u"", 0x8004C,
                                    u"Connection to modules outside (at higher level of structure)",
                                    nullptr));
}

void ug_io_mod::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_base::SleepWhenIdle);
    // The hidden sources report their values in the first pass; then the module sleeps.
    AddEvent(clock, UET_UI_NOTIFY, 1);
}
