/*
 * Sorts events for the MIDI modules derived from it. HandleEvent leaves other event types to
 * ug_base, drops empty messages, applies PassesChannel and gives the rest to the virtual
 * OnMidiData. Open selects the sleeping routine, which a derived Open may replace afterwards.
 */
#include "modules/control/ug_midi_device.h"

#include <new>

#include "engine/EventProcessor.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_midi_device::CreateInstance() {
    return new (std::nothrow) ug_midi_device();
}

void ug_midi_device::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"-1",
                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x3, u"MIDI Channel");
    module_pins::value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0x0);
}

void ug_midi_device::Open() {
    SetProcessRoutine(&ug_base::SleepWhenIdle);
    ug_base::Open();
}

bool ug_midi_device::PassesChannel(int16_t ch, int32_t size, uint8_t first) {
    if (size > 4) return true;  // long system-exclusive: its first byte is not read
    // Status 0x93 passes a filter of 3 or -1; 0xF8 passes any filter, as system messages carry no
    // channel.
    return ch == kAllChannels || (first & 0x0F) == ch || (first & 0xF0) == 0xF0;
}

void ug_midi_device::HandleEvent(TessaLoomEvent* e) {
    if (e->type != UET_EVENT_MIDI) {
        ug_base::HandleEvent(e);
        return;
    }
    const int32_t size = e->parm2;
    const auto* bytes = static_cast<const uint8_t*>(e->Data());
    // An empty message has no status byte to filter on and nothing to pass on.
    if (size <= 0 || bytes == nullptr) return;
    // For a long message the 0 is never examined: PassesChannel returns first.
    if (!PassesChannel(channel, size, size > 4 ? 0 : bytes[0])) return;
    OnMidiData(size, bytes);
}

void ug_midi_device::OnMidiData(int32_t, const uint8_t*) {}
