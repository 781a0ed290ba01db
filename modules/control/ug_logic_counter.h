#pragma once
// The step counters: exactly one output is high, and each rising edge of "Clock" moves it to
// the next output, from the last back to the first. A rising edge of "Reset" returns to the
// first output; while Reset is high clock edges are not counted.
//
// - "Step Counter" (ug_logic_counter): one output per line joined to its auto-duplicating
//   "Out" pin. A clock edge at time 0 counts.
// - "Step Counter2" (ug_logic_counter2): the same, but an edge at time 0 does not count.
// - "Decade Counter" (ug_logic_decade): ten fixed outputs B0 to B9; an edge at time 0 counts.
//
// Audio thread except construction, ListInterface, the build and Open (GUI thread).

#include <vector>

#include "modules/control/ug_logic_complex.h"

class ug_logic_counter : public ug_logic_complex {
public:
    enum pin : int32_t { PN_CLOCK = 0, PN_RESET = 1, PN_FIRST_OUT = 2 };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void ClockStep() override;

    int32_t CurrentStep() const { return current_step; }

protected:
    // One step at the module clock; `count_time_zero`: whether an edge at time 0 counts.
    void Step(bool count_time_zero);

    int32_t step_count = 0;
    int32_t current_step = 0;
    bool reset_level = false;
    bool clock_level = false;
};

class ug_logic_counter2 : public ug_logic_counter {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ClockStep() override;
};

class ug_logic_decade : public ug_logic_counter {
public:
    static constexpr int32_t kOutputs = 10;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
};
