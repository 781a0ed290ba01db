/*
 * Registers the pins of a module that gives incoming MIDI no meaning of its own: messages pass the
 * inherited channel filter and end in the base's empty OnMidiData.
 */
#include "modules/control/ug_midi_automator.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_midi_automator::ug_midi_automator() {
    // Or-ed in so that flags set by the base constructors survive.
    flags |= kRaisedOrder;
}

ug_base* ug_midi_automator::CreateInstance() {
    return new (std::nothrow) ug_midi_automator();
}

void ug_midi_automator::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::value;
    // Channel and MIDI In come first to match the inherited pin enum, 0 and 1.
    value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x3,
          u"MIDI Channel selection");
    value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0,
          u"Use this to automate the controls from a MIDI sequence");
    value(d, &midi_out, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0,
          u"Sends MIDI controller messages when control is changed");
    value(d, &hidden_out, u"Hidden Output", DR_OUT, DT_MIDI, u"0", u"", 0x100,
          u"Allows routing setup to position this ug correctly in sortorder");
    value(d, &send_all_on_patch_change, u"Send All On Patch Change", DR_IN, DT_BOOL, u"0", u"", 0x40000,
          u"Sends all MIDI Controllers when patch changes, usefull when using TL as a front-end for imbedded VSTs");
}
