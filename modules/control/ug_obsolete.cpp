/*
 * Gives retired module types their pin lists and a notice to the user, with no signal processing.
 * The three modules share Open from their base class and differ only in CreateInstance and
 * ListInterface.
 */
#include "modules/control/ug_obsolete.h"

#include <new>

#include "modules/control/ug_control.h"
#include "registry/pin_list_helpers.h"

void ug_obsolete::Open() {
    // The base class opens first, then the notice is shown. A derived module that overrides Open
    // has to call this one, or its user gets no message.
    ug_base::Open();
    ShowMessage(kMessage, 0);
}

ug_base* ug_obs_UPushButton::CreateInstance() {
    // Gives null instead of throwing when memory runs out, as do the two creators below.
    return new (std::nothrow) ug_obs_UPushButton();
}

ug_base* ug_obs_USwitch_v1::CreateInstance() {
    return new (std::nothrow) ug_obs_USwitch_v1();
}

ug_base* ug_obs_USwitch2_v1::CreateInstance() {
    return new (std::nothrow) ug_obs_USwitch2_v1();
}

void ug_obs_UPushButton::ListInterface(std::vector<InterfaceObject*>& d) {
    // Several pins are bound to the same cell: channel, controller and NRPN all use number. The
    // last value written wins, so the cell cannot serve as the setting of any one pin.
    module_pins::value(d, &number, u"Channel", DR_IN, DT_ENUM, u"-1",
                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x3, u"MIDI Channel");
    module_pins::value(d, midi, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0,
                       u"Use this to automate the control from a MIDI sequence");
    module_pins::value(d, midi, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0,
                       u"Sends MIDI controller messages when control is changed");
    // The choices come from ug_control, so this list changes whenever that one does.
    module_pins::value(d, &number, u"MIDI Controller ID", DR_IN, DT_ENUM, u"11", ug_control::ControllerList(),
                       0x1, u"Sets which MIDI controller this sends/responds to");
    module_pins::value(d, &flag, u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0,
                       u"Prevents this control responding to patch changes from 'Patch Select' module");
    module_pins::value(d, &number, u"MIDI NRPN", DR_IN, DT_ENUM, u"0", u"range 0,16255", 0,
                       u"Used with Controller 99 and 101 to provide user definable controllers");
    // Audio pins are bound to no buffer pointer, so a process routine added here would have no
    // samples to read or write.
    module_pins::audio(d, nullptr, u"Signal Out", DR_OUT, u"", u"", 0);
    module_pins::audio(d, nullptr, u"Inverse Out", DR_OUT, u"", u"", 0);
    module_pins::audio(d, nullptr, u"Lo Value", DR_IN, u"0", u"", 0);
    module_pins::audio(d, nullptr, u"Hi Value", DR_IN, u"10", u"", 0);
    module_pins::value(d, &flag, u"Toggle", DR_IN, DT_BOOL, u"0", u"", 0, u"One click for ON one for OFF");
}

void ug_obs_USwitch_v1::ListInterface(std::vector<InterfaceObject*>& d) {
    // One input and four outputs. Order, names and types are what stored projects were built on,
    // so pins must not be moved or removed.
    module_pins::value(d, &number, u"Choice", DR_IN, DT_ENUM, u"0", u"1,2,3,4", 0x1);
    module_pins::audio(d, nullptr, u"Input", DR_IN, u"", u"", 0x200);
    module_pins::audio(d, nullptr, u"Output 1", DR_OUT, u"", u"", 0);
    module_pins::audio(d, nullptr, u"Output 2", DR_OUT, u"", u"", 0);
    module_pins::audio(d, nullptr, u"Output 3", DR_OUT, u"", u"", 0);
    module_pins::audio(d, nullptr, u"Output 4", DR_OUT, u"", u"", 0);
}

void ug_obs_USwitch2_v1::ListInterface(std::vector<InterfaceObject*>& d) {
    // The mirror image of the switch above, with four inputs and one output; Choice stays the
    // first pin in both.
    module_pins::value(d, &number, u"Choice", DR_IN, DT_ENUM, u"0", u"1,2,3,4", 0x1);
    module_pins::audio(d, nullptr, u"Input 1", DR_IN, u"", u"", 0x200);
    module_pins::audio(d, nullptr, u"Input 2", DR_IN, u"", u"", 0x200);
    module_pins::audio(d, nullptr, u"Input 3", DR_IN, u"", u"", 0x200);
    module_pins::audio(d, nullptr, u"Input 4", DR_IN, u"", u"", 0x200);
    module_pins::audio(d, nullptr, u"Output", DR_OUT, u"", u"", 0);
}
