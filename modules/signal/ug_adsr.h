#pragma once
// "ADSR": attack to 1.0 (10 V), decay to the "Sustain" level and hold there while the gate is
// up, release to 0 when it falls. A gate that falls before the sustain segment is reached
// starts the release at once from the present level.

#include <vector>

#include "modules/signal/ug_envelope.h"

class ug_adsr : public ug_envelope {
public:
    enum pin : int32_t {
        PN_GATE = 0,
        PN_ATTACK = 1,
        PN_DECAY = 2,
        PN_SUSTAIN = 3,
        PN_RELEASE = 4,
        PN_OVERALL = 5,
        PN_OUT = 6,
    };

    ug_adsr() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
};
