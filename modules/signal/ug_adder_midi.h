#pragma once
// "MIDI Adder2": merges MIDI lines. Every message that reaches "In" goes on unchanged to the
// modules connected to "Out" at the time it arrived, so several sources merge in time order.
// No channel pin: the channel filter stays at all channels.

#include <vector>

#include "modules/control/ug_midi_device.h"

class ug_adder_midi : public ug_midi_device {
public:
    enum pin : int32_t { PN_OUT = 0, PN_IN = 1 };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void OnMidiData(int32_t size, const uint8_t* bytes) override;
};
