#pragma once
// Base of the DSP modules that take MIDI from one "MIDI In" pin, pass only the messages of
// one selectable channel, and hand every message that passes to OnMidiData. It sleeps between
// messages; derived modules give the messages their meaning.
//
// Audio thread: HandleEvent and OnMidiData run inside the master's block loop, with the
// module clock at the message's time, so a derived module that answers at its clock keeps
// the timing sample-exact. GUI thread: construction, ListInterface, Open.

#include <cstdint>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_base.h"

class ug_midi_device : public ug_base {
public:
    enum pin : int32_t { PN_CHANNEL = 0, PN_MIDI_IN = 1 };
    static constexpr int16_t kAllChannels = -1;

    // The value cell of a MIDI input plug: one byte that marks the pin as a MIDI input. The
    // messages themselves arrive as UET_EVENT_MIDI events.
    struct midi_input {
        uint8_t cell = 0;
    };

    ug_midi_device() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void HandleEvent(TessaLoomEvent* e) override;

    // One message that passed the channel filter (`size` bytes). Empty here.
    virtual void OnMidiData(int32_t size, const uint8_t* bytes);

    // The channel filter: true when a message of `size` bytes starting with `first` passes
    // a filter set to `channel` (-1 all, 0..15). Messages longer than 4 bytes always pass.
    static bool PassesChannel(int16_t channel, int32_t size, uint8_t first);

protected:
    midi_input midi_in;
    midi_output midi_out;  // not bound here; a derived module may bind its output pin to it
    int16_t channel = kAllChannels;
};
