/*
 * Moves a single high output along the output plugs, wrapping at a step count taken from the
 * number of plugs. The variants share Step and differ only in their pin list or in whether an edge
 * at time 0 counts.
 */
#include "modules/control/ug_logic_counter.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_base* ug_logic_counter::CreateInstance() {
    return new (std::nothrow) ug_logic_counter();
}

void ug_logic_counter::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, nullptr, u"Clock", DR_IN, u"", u"", 0x1);
    audio(d, nullptr, u"Reset", DR_IN, u"", u"", 0x1);
    audio(d, nullptr, u"Out", DR_OUT, u"", u"", 0x8);
}

void ug_logic_counter::Open() {
    ug_base::Open();
    // All plugs after Clock and Reset are outputs, so 6 plugs give 4 steps; the decade's fixed
    // list gives 12 - 2 = 10.
    step_count = PlugCount() - PN_FIRST_OUT;
    // Step writes only when the position changes, so the first output has to be raised here.
    if (step_count > 0) SetOutput(0, true);
}

void ug_logic_counter::Step(bool count_time_zero) {
    const int32_t old = current_step;
    if (Rises(PN_RESET, reset_level)) current_step = 0;
    // Rises comes first in the condition so that clock_level follows the input even during Reset;
    // otherwise a clock still high when Reset falls would look like a new edge.
    if (Rises(PN_CLOCK, clock_level) && !reset_level && (count_time_zero || clock != 0)) {
        ++current_step;
        // With 4 outputs, step 3 goes to 4 and wraps to 0. With one output the step ends where it
        // began and nothing is written.
        if (current_step >= step_count) current_step = 0;
    }
    if (current_step == old) return;
    SetOutput(old, false);
    SetOutput(current_step, true);
}

void ug_logic_counter::ClockStep() {
    Step(true);
}

ug_base* ug_logic_counter2::CreateInstance() {
    return new (std::nothrow) ug_logic_counter2();
}

void ug_logic_counter2::ClockStep() {
    Step(false);
}

ug_base* ug_logic_decade::CreateInstance() {
    return new (std::nothrow) ug_logic_decade();
}

void ug_logic_decade::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, nullptr, u"Clock", DR_IN, u"", u"", 0x1);
    audio(d, nullptr, u"Reset", DR_IN, u"", u"", 0x1);
    static const char16_t* const names[kOutputs] = {u"B0", u"B1", u"B2", u"B3", u"B4",
                                                    u"B5", u"B6", u"B7", u"B8", u"B9"};
    for (const char16_t* name : names) audio(d, nullptr, name, DR_OUT, u"", u"", 0x0);
}
