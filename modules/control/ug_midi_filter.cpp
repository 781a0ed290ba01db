/*
 * Forwards or drops each message that OnMidiData receives. The inherited channel filter runs
 * before it, but no pin binds channel here, so it keeps its all-channels default and the ranges
 * decide. Passes reads just its arguments; accepted messages go out at the module clock.
 */
#include "modules/control/ug_midi_filter.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_base* ug_midi_filter::CreateInstance() {
    return new (std::nothrow) ug_midi_filter();
}

void ug_midi_filter::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::value;
    value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"", u"", 0, u"MIDI Input Plug");
    value(d, &midi_out, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0, u"MIDI Output Plug");
    value(d, &r.channel_lo, u"Channel Lo", DR_IN, DT_ENUM, u"1", u"range 1,16", 0x1, u"MIDI Channel Low");
    value(d, &r.channel_hi, u"Channel Hi", DR_IN, DT_ENUM, u"16", u"range 1,16", 0x1, u"MIDI Channel Hi");
    value(d, &r.note_lo, u"Note Lo", DR_IN, DT_ENUM, u"0", u"range 0,127", 0x1, u"Note Low");
    value(d, &r.note_hi, u"Note Hi", DR_IN, DT_ENUM, u"127", u"range 0,127", 0x1, u"Note Hi");
    value(d, &r.velocity_lo, u"Velocity Lo", DR_IN, DT_ENUM, u"0", u"range 0,127", 0x1, u"Velocity Low");
    value(d, &r.velocity_hi, u"Velocity Hi", DR_IN, DT_ENUM, u"127", u"range 0,127", 0x1, u"Velocity Hi");
}

bool ug_midi_filter::Passes(const ranges& f, int32_t size, const uint8_t* bytes) {
    const uint8_t s = bytes[0];
    if ((s & 0xF0) == 0xF0) return true;
    const int32_t k = s & 0x0F;
    // Pins count channels from 1, the status nibble from 0: Lo 2 and Hi 3 pass nibbles 1 and 2.
    if (k < f.channel_lo - 1 || k > f.channel_hi - 1) return false;
    const uint8_t type = s & 0xF0;
    if (type != 0x80 && type != 0x90) return true;
    if (size < 3) return false;
    // A note-on with velocity 0 is a release, so it skips the velocity test; otherwise a Velocity
    // Lo above 0 would leave notes sounding.
    if (type == 0x90 && bytes[2] != 0 && (bytes[2] < f.velocity_lo || bytes[2] > f.velocity_hi)) return false;
    return bytes[1] >= f.note_lo && bytes[1] <= f.note_hi;
}

void ug_midi_filter::OnMidiData(int32_t size, const uint8_t* bytes) {
    if (Passes(r, size, bytes)) midi_out.SendLongMessage(clock, bytes, size);
}
