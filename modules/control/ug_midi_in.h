#pragma once
// "MIDI In": a MIDI source fed from a timed queue inside the module; every queued message
// leaves on "MIDI Data" at its time, never before the current run or the previous message.
// The host's MIDI enters the patch through "VST Input", so nothing fills the queue in this
// program and the output stays silent. The module never sleeps.
//
// Audio thread: QueueMidi, the draining routine. GUI thread: construction, ListInterface.

#include <cstdint>
#include <vector>

#include "engine/TimedMessageRing.h"
#include "engine/midi_output.h"
#include "engine/ug_base.h"

class ug_midi_in : public ug_base {
public:
    static constexpr int32_t kQueueBytes = 1024;

    ug_midi_in();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    // Queues a message for sample `time`; dropped when the queue has no room for it.
    void QueueMidi(int64_t time, const uint8_t* bytes, int32_t size);
    void Drain(int32_t start, int32_t count);

private:
    midi_output midi_out;
    TimedMessageRing queue;
};
