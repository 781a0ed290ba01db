/*
 * Steps a counter from the level changes that the base class finds, and forwards only the bits
 * that differ, so an output whose bit stays the same is not rewritten.
 */
#include "modules/control/ug_logic_Bin_Count.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_base* ug_logic_Bin_Count::CreateInstance() {
    return new (std::nothrow) ug_logic_Bin_Count();
}

void ug_logic_Bin_Count::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, nullptr, u"Clock", DR_IN, u"", u"", 0x1);
    audio(d, nullptr, u"Reset", DR_IN, u"", u"", 0x1);
    static const char16_t* const names[kBits] = {u"B0", u"B1", u"B2", u"B3", u"B4", u"B5", u"B6", u"B7"};
    for (const char16_t* name : names) audio(d, nullptr, name, DR_OUT, u"", u"", 0x0);
}

void ug_logic_Bin_Count::ClockStep() {
    const int32_t old = count;
    // Reset is taken first, so a clock edge at the same sample finds reset_level high and is not
    // counted.
    if (Rises(PN_RESET, reset_level)) count = 0;
    // Unsigned so that counting past the int32 range wraps instead of overflowing.
    if (Rises(PN_CLOCK, clock_level) && !reset_level && clock != 0)
        count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
    if (count == old) return;
    // From 3 to 4, B0 and B1 fall and B2 rises; from 255 to 256 all eight fall.
    for (int32_t k = 0; k < kBits; ++k) {
        const bool bit = ((count >> k) & 1) != 0;
        if (bit != (((old >> k) & 1) != 0)) SetOutput(k, bit);
    }
}
