/*
 * Passes each message handed to OnMidiData straight to the output pin at the module's current
 * clock; no queue or merge state is kept here.
 */
#include "modules/signal/ug_adder_midi.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_base* ug_adder_midi::CreateInstance() {
    return new (std::nothrow) ug_adder_midi();
}

void ug_adder_midi::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &midi_out, u"Out", DR_OUT, DT_MIDI, u"", u"", 0x0);
    module_pins::value(d, &midi_in, u"In", DR_IN, DT_MIDI, u"", u"", 0x80);
}

void ug_adder_midi::OnMidiData(int32_t size, const uint8_t* bytes) {
    midi_out.SendLongMessage(clock, bytes, size, nullptr, 0);
}
