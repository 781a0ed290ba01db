#pragma once
// "8 Stage Env": eight segments, each with its own rate and level pin; "Sus Seg" chooses the
// segment held while the gate is up (None never holds) and "End Seg" the last segment, which
// always ramps to 0. Segments after the end segment are never used.
//
// "Sus Seg" and "End Seg" come from the project and from pin events: the end segment is kept
// within 0..7 and a sustain value outside 0..7 counts as None, so a stray value can never
// select a segment that does not exist.

#include <vector>

#include "modules/signal/ug_envelope.h"

class ug_8_stage : public ug_envelope {
public:
    enum pin : int32_t {
        PN_GATE = 0,
        PN_RATE0 = 1,   // rate of segment i: 1 + 2i
        PN_LEVEL0 = 2,  // level of segment i: 2 + 2i
        PN_OVERALL = 17,
        PN_OUT = 18,
        PN_SUS_SEG = 19,
        PN_END_SEG = 20,
    };
    static constexpr int16_t kNoSustain = 10;

    ug_8_stage() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

private:
    // Takes the sustain and end segments from their pins' values, within the segment list.
    void ApplySegmentChoice();

    int16_t sus_seg_pin = 2;
    int16_t end_seg_pin = 4;
};
