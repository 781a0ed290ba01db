#pragma once
// "MIDI Filter": passes on, unchanged and at the same time, the MIDI messages of a channel
// range, and of notes, those inside a key range and (note-ons with a velocity) a velocity
// range. System messages always pass. Bounds are inclusive.
//
// Audio thread: OnMidiData (through ug_midi_device). GUI thread: construction, ListInterface.

#include <cstdint>
#include <vector>

#include "modules/control/ug_midi_device.h"

class ug_midi_filter : public ug_midi_device {
public:
    enum pin : int32_t {
        PN_IN = 0,
        PN_OUT = 1,
        PN_CHANNEL_LO = 2,
        PN_CHANNEL_HI = 3,
        PN_NOTE_LO = 4,
        PN_NOTE_HI = 5,
        PN_VELOCITY_LO = 6,
        PN_VELOCITY_HI = 7
    };
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void OnMidiData(int32_t size, const uint8_t* bytes) override;

    struct ranges {
        int16_t channel_lo = 1, channel_hi = 16;
        int16_t note_lo = 0, note_hi = 127;
        int16_t velocity_lo = 0, velocity_hi = 127;
    };
    // True when a message of `size` bytes passes `r`. A note message too short to hold its
    // key and velocity does not pass.
    static bool Passes(const ranges& r, int32_t size, const uint8_t* bytes);

protected:
    ranges r;
};
