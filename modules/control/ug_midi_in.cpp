#include "modules/control/ug_midi_in.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_midi_in::ug_midi_in() {
    queue.Init(kQueueBytes);
}

ug_base* ug_midi_in::CreateInstance() {
    return new (std::nothrow) ug_midi_in();
}

void ug_midi_in::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &midi_out, u"MIDI Data", DR_OUT, DT_MIDI, u"", u"", 0);
}

void ug_midi_in::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_midi_in::Drain);
}

void ug_midi_in::QueueMidi(int64_t time, const uint8_t* bytes, int32_t size) {
    queue.Write(time, bytes, size);
}

// Sends what is due before the end of this run: a message timed before the run, or before
// the message sent ahead of it, leaves at that later time instead.
void ug_midi_in::Drain(int32_t, int32_t count) {
    int64_t c = clock;
    const int64_t end = clock + count;
    while (!queue.IsEmpty() && queue.PeekTime() < end) {
        timed_message_view m;
        const int32_t k = queue.ReadMessage(m);
        if (m.time > c) c = m.time;
        midi_out.SendLongMessage(c, m.data1, m.size1, m.data2, m.size2);
        queue.Advance(k);
    }
}
