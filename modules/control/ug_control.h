#pragma once
// Base of the DSP side of panel controls ("Slider", "List Entry", "Text Entry", and the
// modules that borrow its members). It lists six leading pins (MIDI channel, MIDI in and out,
// MIDI controller, ignore program change, NRPN) so that every panel control's own pins start
// at index 6, keeps the three values the MIDI pins deliver, and starts out asleep.
//
// It never parses MIDI: a control's value reaches it only through its patch parameter's
// "patchValue" pin (the parameter layer turns panel edits, host automation, MIDI controllers
// and program changes into pin events). "Channel", "MIDI In" and "MIDI Out" are bound to
// placeholders that nothing reads; they exist so the module type's pin list is complete.
//
// Threads: construction and ListInterface on the GUI thread (registry, graph build); the rest
// on the audio thread.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_control : public ug_base {
public:
    enum pin : int32_t {
        PN_CHANNEL = 0,
        PN_MIDI_IN = 1,
        PN_MIDI_OUT = 2,
        PN_MIDI_CONTROLLER_ID = 3,
        PN_IGNORE_PROGRAM_CHANGE = 4,
        PN_MIDI_NRPN = 5,
        PN_FIRST_OWN = 6,  // first pin of a derived control that keeps these six
    };

    // The list text of "MIDI Controller ID": "<none>" (-1) then controllers 0..127.
    static const char16_t* ControllerList();

    // Appends the six leading pins. A derived control that keeps them calls this first.
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;

    int16_t MidiControllerId() const { return midi_controller_id; }
    int16_t MidiNrpn() const { return midi_nrpn; }
    bool IgnoresProgramChange() const { return ignore_program_change; }

protected:
    // Abstract in spirit: only derived controls are made (Create stays the base's).
    ug_control();

    int16_t midi_controller_id = -1;
    int16_t midi_nrpn = 0;
    bool ignore_program_change = false;

    // Cells of the pins whose values are ignored. They are per module rather than shared by
    // the process, so that instances running on different threads never write one cell.
    struct placeholders {
        int16_t channel = -1;
        alignas(void*) unsigned char midi[sizeof(void*)] = {};  // MIDI In and MIDI Out
        bool flag = false;                                      // panel-only bool settings
    } ignored;
};
