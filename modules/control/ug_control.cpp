/*
 * Supplies what the pin list of a panel control begins with: six pins whose order fixes their
 * indexes, and the text that names the MIDI controllers. ListInterface binds the pins by address
 * to members of the instance, three to values that the accessors return and three to placeholder
 * cells. Processing stays off from construction on, as the constructor selects the sleeping
 * routine.
 */
#include "modules/control/ug_control.h"

#include "registry/pin_list_helpers.h"

namespace {

constexpr const char16_t* kControllerList =
    u"<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento Time,6 - Data Entry "
    u"Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,12 - Effect 1 Control,13 - Effect 2 "
    u"Control,14,"
    u"15,16 - General Purpose Slider,17 - General Purpose Slider,18 - General Purpose Slider,19 - General "
    u"Purpose Slider,20,21,22,23,24,25,26,27,28,29,30,31,32,33 - Mod Wheel LSB=33,34 - Breath LSB,35 - "
    u"LSB,36 "
    u"- Foot LSB,37 - Portamento Time LSB,38 - Data Entry Slider LSB,39 - Volume LSB,40 - Balance LSB,41,42 "
    u"- "
    u"Pan LSB=42,43 - Expression LSB,44 - Effect 1 LSB,45 - Effect 2 LSB,46,47,48 - General Purpose "
    u"LSB=48,49 "
    u"- General Purpose LSB,50 - General Purpose LSB,51 - General Purpose "
    u"LSB,52,53,54,55,56,57,58,59,60,61,62,"
    u"63,64 - Hold Pedal=64,65 - Portamento,66 - Sustenuto,67 - Soft pedal,68 - Legato,69 - Hold 2 Pedal,70 "
    u"- "
    u"Sound Variation,71 - Sound Timbre,72 - Release Time,73 - Attack Time,74 - Sound Brightness,75 - Sound "
    u"Control,76 - Sound Control,77 - Sound Control,78 - Sound Control,79 - Sound Control,80 - General "
    u"Purpose "
    u"button,81 - General Purpose button,82 - General Purpose button,83 - General Purpose button,84,85,86,87,"
    u"88,89,90,91 - Effects Level,92 - Tremelo Level,93 - Chorus Level,94 - Celeste level,95 - phaser "
    u"level,96 "
    u"- Data button Increment,97 - data button decrement,98,98/99 - NRPN,100,100/101 - RPN,102=102,103,104,"
    u"105,106,107,108,109,110,111,112,113,114,115,116,117,118,119,120 - All sound off,121 - All controllers "
    u"off,122 - local keybord on/off,123 - All notes off,124 - Omni Off,125 - Omni on,126 - Monophonic,127 - "
    u"Polyphonic";

}  // namespace

const char16_t* ug_control::ControllerList() {
    return kControllerList;
}

ug_control::ug_control() {
    // Nothing happens until the first "patchValue" event arrives.
    SetProcessRoutine(&ug_base::SleepWhenIdle);
}

// The order of these calls gives the indexes 0 to 5 of the pin enum, so a pin inserted here would
// also move the pins that a derived control appends.
void ug_control::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &ignored.channel, u"Channel", DR_IN, DT_ENUM, u"-1",
                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x103, u"MIDI Channel");
    module_pins::value(d, ignored.midi, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0x100);
    // Shares its cell with MIDI In, since neither value is kept.
    module_pins::value(d, ignored.midi, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0x100);
    module_pins::value(d, &midi_controller_id, u"MIDI Controller ID", DR_IN, DT_ENUM, u"-1", kControllerList,
                       0x101);
    module_pins::value(d, &ignore_program_change, u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0x100);
    module_pins::value(d, &midi_nrpn, u"MIDI NRPN", DR_IN, DT_ENUM, u"0", u"range 0,16255", 0x100);
}
