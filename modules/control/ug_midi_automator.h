#pragma once
// "MIDI Automator" on the audio side: a channel-filtered MIDI input and two MIDI outputs it
// never writes. Its processing order is raised by 200 so that it runs after the modules it
// may automate. It sleeps between MIDI events (ug_midi_device).
//
// Audio thread: HandleEvent, OnMidiData. GUI thread: construction, ListInterface.

#include <cstdint>
#include <vector>

#include "modules/control/ug_midi_device.h"

class ug_midi_automator : public ug_midi_device {
public:
    ug_midi_automator();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;

private:
    midi_output hidden_out;
    bool send_all_on_patch_change = false;  // read by the document side only
};
