/*
 * Turns key notifications into note messages through a ring buffer. OnUiNotify installs
 * SendPending and has Append store the packed message; SendPending empties the ring in order and
 * sleeps when no event waits.
 */
#include "modules/control/ug_midi_keyboard.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_midi_keyboard::ug_midi_keyboard() {
    SetProcessRoutine(&ug_midi_keyboard::SendPending);
}

ug_base* ug_midi_keyboard::CreateInstance() {
    return new (std::nothrow) ug_midi_keyboard();
}

void ug_midi_keyboard::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::value;
    value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"0", u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x3,
          u"MIDI Channel");
    value(d, &keyboard_out, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0);
}

void ug_midi_keyboard::OnUiNotify(int32_t type, int32_t argument) {
    const uint32_t c = channel < 0 ? 0u : static_cast<uint32_t>(channel & 0x0F);
    const uint32_t key = static_cast<uint32_t>(argument) & 0x7F;
    switch (type) {
        case kKeyPressed:
            ScheduleIfPending();
            SetProcessRoutine(&ug_midi_keyboard::SendPending);
            // Key 60 on channel 0 packs to 0x5A3C90: status lowest, then key, then velocity.
            Append((0x90u + c) | key << 8 | 90u << 16);
            break;
        case kKeyReleased:
            // Without this test the mask would turn a release of -1 into key 127.
            if (argument < 0) break;
            ScheduleIfPending();
            SetProcessRoutine(&ug_midi_keyboard::SendPending);
            Append((0x80u + c) | key << 8 | 64u << 16);
            break;
        default:
            ug_base::OnUiNotify(type, argument);
            break;
    }
}

void ug_midi_keyboard::Append(uint32_t message) {
    // The counters run freely and may wrap: their unsigned difference is still the fill level, and
    // the capacity divides 2^32, so the slots stay in sequence.
    if (pending_tail - pending_head >= kPendingCapacity) return;
    pending[pending_tail % kPendingCapacity] = message;
    ++pending_tail;
}

void ug_midi_keyboard::SendPending(int32_t, int32_t) {
    while (pending_head != pending_tail) {
        keyboard_out.SendShortMessage(clock, pending[pending_head % kPendingCapacity]);
        ++pending_head;
    }
    // A notification already queued for a later sample must still find the module awake.
    if (!HasEvents()) GoToSleep();
}
