/*
 * Holds the bit history in one integer and, after each step, sends the base only those outputs
 * whose bit changed. The base calls ClockStep at the samples where an input level changes.
 */
#include "modules/control/ug_logic_shift.h"

#include <new>

#include "engine/LogicLevel.h"
#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_logic_shift::CreateInstance() {
    return new (std::nothrow) ug_logic_shift();
}

void ug_logic_shift::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    // The order must match enum pin, which ClockStep uses to find its plugs.
    audio(d, nullptr, u"Clock", DR_IN, u"", u"", 0x1);
    audio(d, nullptr, u"Input", DR_IN, u"", u"", 0x1);
    audio(d, nullptr, u"Reset", DR_IN, u"", u"", 0x1);
    static const char16_t* const names[kOutputs] = {u"B0", u"B1", u"B2", u"B3", u"B4",
                                                    u"B5", u"B6", u"B7", u"B8", u"B9"};
    for (const char16_t* name : names) audio(d, nullptr, name, DR_OUT, u"", u"", 0x0);
}

void ug_logic_shift::ClockStep() {
    const uint32_t old = shift_register;
    if (Rises(PN_RESET, reset_level)) shift_register = 0;
    // Input is read before Clock: a data change at the clock's sample is the bit shifted in.
    FloatToBoolWithHysteresis(GetPlug(PN_INPUT)->GetCurrentSample(), data_level);
    // With 101 in the register and Input high the result is 1011: B1 and B3 rise, B2 falls and B0
    // stays high, so three outputs are written.
    if (Rises(PN_CLOCK, clock_level)) shift_register = (shift_register << 1) | (data_level ? 1u : 0u);
    if (shift_register == old) return;
    for (int32_t k = 0; k < kOutputs; ++k) {
        const bool bit = ((shift_register >> k) & 1u) != 0;
        if (bit != (((old >> k) & 1u) != 0)) SetOutput(k, bit);
    }
}
