#pragma once
// "Shift Register": on each rising edge of "Clock" the logic level of "Input" is shifted into
// a register; B0 shows the newest bit, B9 the bit shifted in nine clocks earlier. A rising
// edge of "Reset" clears the register (before a clock edge of the same sample shifts). Reset
// acts on its edge only: clock edges go on shifting while it stays high.
//
// Audio thread except construction, ListInterface and the build (GUI thread).

#include <vector>

#include "modules/control/ug_logic_complex.h"

class ug_logic_shift : public ug_logic_complex {
public:
    enum pin : int32_t { PN_CLOCK = 0, PN_INPUT = 1, PN_RESET = 2, PN_B0 = 3 };
    static constexpr int32_t kOutputs = 10;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void ClockStep() override;

private:
    uint32_t shift_register = 0;  // bits above B9 are kept unseen and drop off after 32 shifts
    bool reset_level = false;
    bool data_level = false;
    bool clock_level = false;
};
