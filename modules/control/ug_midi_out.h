#pragma once
// "MIDI Out": a MIDI sink that accepts connections and discards what arrives; the plug-in's
// MIDI to the host leaves through "VST Output". It stays in the run list while the graph runs.
//
// Audio thread: Process, HandleEvent. GUI thread: construction, ListInterface.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_midi_out : public ug_base {
public:
    ug_midi_out();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    virtual void Process(int32_t start, int32_t count);

private:
    uint8_t midi_in = 0;  // marks the pin as a MIDI input; messages arrive as events
};
