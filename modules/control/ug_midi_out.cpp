/*
 * Registers one MIDI input pin and installs an empty process routine, so running the module does
 * no work of its own.
 */
#include "modules/control/ug_midi_out.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_midi_out::ug_midi_out() {
    SetProcessRoutine(&ug_midi_out::Process);
}

ug_base* ug_midi_out::CreateInstance() {
    return new (std::nothrow) ug_midi_out();
}

void ug_midi_out::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0);
}

void ug_midi_out::Process(int32_t, int32_t) {}
