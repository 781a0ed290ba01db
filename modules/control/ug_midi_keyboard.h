#pragma once
// "KeyBoard": the DSP side of the on-screen piano keyboard. The panel reports each key press
// (notification 3) and release (notification 4) with the key number; the module sends the
// matching note-on (velocity 90) or note-off (velocity 64) on "MIDI Out", on the channel of
// its "Channel" pin, in the order the notifications arrived and at the time of the
// notification event. It sleeps between notifications.
//
// Threads: the panel's notifications reach the module as UET_UI_NOTIFY events, so
// OnUiNotify and the send routine run on the audio thread; the pending list is a fixed ring
// touched there only. Construction and ListInterface on the GUI thread.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_base.h"

class ug_midi_keyboard : public ug_base {
public:
    enum pin : int32_t { PN_CHANNEL = 0, PN_MIDI_OUT = 1 };
    enum notification : int32_t { kKeyPressed = 3, kKeyReleased = 4 };
    // Messages one notification burst may leave waiting; the send routine empties the ring
    // at the next sub-block, so a human player never fills it. Further ones are dropped.
    static constexpr uint32_t kPendingCapacity = 256;

    ug_midi_keyboard();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void OnUiNotify(int32_t type, int32_t argument) override;

    // The process routine: sends every pending message at the module's clock, then sleeps.
    void SendPending(int32_t start, int32_t count);

private:
    void Append(uint32_t message);

    // Packed status | key << 8 | velocity << 16, first in first out.
    std::array<uint32_t, kPendingCapacity> pending{};
    uint32_t pending_head = 0;  // next to send
    uint32_t pending_tail = 0;  // next free
    midi_output keyboard_out;
    int16_t channel = 0;
};
