#pragma once
// "Binary Counter": counts rising edges of "Clock" and shows the count as an 8-bit binary
// number on B0 (lowest bit) to B7. A rising edge of "Reset" returns the count to 0; while
// Reset is high clock edges are not counted. An edge at time 0 (a clock already high when
// processing starts) is not counted.
//
// Audio thread except construction, ListInterface and the build (GUI thread).

#include <vector>

#include "modules/control/ug_logic_complex.h"

class ug_logic_Bin_Count : public ug_logic_complex {
public:
    enum pin : int32_t { PN_CLOCK = 0, PN_RESET = 1, PN_B0 = 2 };
    static constexpr int32_t kBits = 8;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void ClockStep() override;

    int32_t Count() const { return count; }

private:
    bool clock_level = false;
    bool reset_level = false;
    int32_t count = 0;  // never wrapped; only the lowest 8 bits are shown
};
