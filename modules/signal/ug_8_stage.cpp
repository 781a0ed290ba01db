/*
 * Sets up an eight-segment envelope and leaves the running of it to the base classes. Open gives
 * each segment its rate and level pin, then ApplySegmentChoice turns the two choice pins into the
 * sustain and end segments before the base opens. A later event on either choice pin repeats that
 * step and may cut the envelope short; events on other pins go to the base handler.
 */
#include "modules/signal/ug_8_stage.h"

#include <new>
#include <string>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_8_stage::CreateInstance() {
    return new (std::nothrow) ug_8_stage();
}

void ug_8_stage::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    static const char16_t* const kRateNames[] = {u"Rate 0", u"Rate 1", u"Rate 2", u"Rate 3",
                                                 u"Rate 4", u"Rate 5", u"Rate 6", u"Rate 7"};
    static const char16_t* const kLevelNames[] = {u"Level 0", u"Level 1", u"Level 2", u"Level 3",
                                                  u"Level 4", u"Level 5", u"Level 6", u"Level 7"};
    static const char16_t* const kRateDefaults[] = {u"2", u"5", u"6", u"3", u"6", u"6", u"6", u"6"};
    static const char16_t* const kLevelDefaults[] = {u"10", u"6", u"8", u"2", u"0", u"0", u"0", u"0"};

    audio(d, &gate, u"Gate", DR_IN, u"1", u"", 0x1, u"Triggers the Attack phase when greater then 0 V ");
    // Pins must be listed in the order of the enum: segment 7 gets pins 15 and 16, which leaves 17
    // for Overall Level.
    for (int i = 0; i < kMaxSegments; ++i) {
        audio(d, nullptr, kRateNames[i], DR_IN, kRateDefaults[i], u"", 0x1,
              u"Segment rate ( 0 - fastest, 10 - slowest )");
        audio(d, nullptr, kLevelNames[i], DR_IN, kLevelDefaults[i], u"", 0x1, u"End level    (0 - 10V)");
    }
    audio(d, &overall, u"Overall Level", DR_IN, u"10", u"", 0x1,
          u"Controls the overall output level.  Handy for adding Velocity sensitivity");
    audio(d, &out, u"Signal Out", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &sus_seg_pin, u"Sus Seg", DR_IN, DT_ENUM, u"2", u"None=10,0=0,1,2,3,4,5,6,7", 0x0,
                       u"Which segment to 'hold' at until key is released");
    module_pins::value(d, &end_seg_pin, u"End Seg", DR_IN, DT_ENUM, u"4", u"range 0,7", 0x0,
                       u"Which segment to stop at, subsequent segments are ignored.");
}

void ug_8_stage::ApplySegmentChoice() {
    // An end value of 12 becomes 7 and -3 becomes 0, while a sustain value of 9 becomes kNoSustain
    // rather than the nearest segment.
    end_segment = end_seg_pin < 0 ? 0 : (end_seg_pin >= kMaxSegments ? kMaxSegments - 1 : end_seg_pin);
    sustain_segment = sus_seg_pin >= 0 && sus_seg_pin < kMaxSegments ? sus_seg_pin : kNoSustain;
}

void ug_8_stage::Open() {
    segment_count = kMaxSegments;
    gate_plug = PN_GATE;
    overall_plug = PN_OVERALL;
    out_plug = PN_OUT;
    // Rate and level pins alternate, so segment 3 reads pins 7 and 8.
    for (int i = 0; i < kMaxSegments; ++i) SetSegment(i, PN_RATE0 + 2 * i, PN_LEVEL0 + 2 * i, 0.0f);
    ApplySegmentChoice();
    ug_envelope_base::Open();
}

void ug_8_stage::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    if (plug->index == PN_SUS_SEG || plug->index == PN_END_SEG) {
        ApplySegmentChoice();
        // Past the new end the envelope finishes: it ramps to 0 from where it is.
        if (current_segment > end_segment) {
            // With segment 6 running and End Seg set to 4, segment 4 is made current before
            // SetupSegment is called.
            current_segment = end_segment;
            slope = 1.0f;
            SetupSegment();
        }
        return;
    }
    ug_envelope::OnPlugStateChange(time, plug, state);
}
