/*
 * Describes an ADSR as three segments for the shared envelope code, which does the actual
 * processing. Open fills in the segment numbers and pins first and opens the base last.
 */
#include "modules/signal/ug_adsr.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_base* ug_adsr::CreateInstance() {
    return new (std::nothrow) ug_adsr();
}

void ug_adsr::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &gate, u"Gate", DR_IN, u"1", u"", 0x1, u"Triggers the Attack phase when greater then 0 V ");
    audio(d, nullptr, u"Attack", DR_IN, u"0", u"", 0x1,
          u"Controls the rate of the attack, 0 V is quickest, 10 V slowest");
    audio(d, nullptr, u"Decay", DR_IN, u"5", u"", 0x1, u"The Decay rate");
    audio(d, nullptr, u"Sustain", DR_IN, u"7", u"", 0x1,
          u"The 'hold' level, while the gate is high (key is down)");
    audio(d, nullptr, u"Release", DR_IN, u"4", u"", 0x1, u"The Release rate");
    audio(d, &overall, u"Overall Level", DR_IN, u"10", u"", 0x1,
          u"Controls the overall output level.  Handy for adding Velocity sensitivity");
    audio(d, &out, u"Signal Out", DR_OUT, u"0", u"", 0x0);
}

void ug_adsr::Open() {
    segment_count = 3;
    sustain_segment = 1;
    end_segment = 2;
    gate_plug = PN_GATE;
    overall_plug = PN_OVERALL;
    out_plug = PN_OUT;
    // A level pin of -1 means the segment has none and ends at the fixed value given last, 1.0 for
    // attack and 0.0 for release. Decay takes its end level from the Sustain pin instead and, as
    // the sustain segment, holds there.
    SetSegment(0, PN_ATTACK, -1, 1.0f);
    SetSegment(1, PN_DECAY, PN_SUSTAIN, 0.0f);
    SetSegment(2, PN_RELEASE, -1, 0.0f);
    ug_envelope_base::Open();
}
