/*
 * Packs MIDI data bytes into 14-bit values, scales them, answers fixed questions about parameter
 * fields and keeps one shared table of controller names. The value and field functions hold no
 * state and can be called in any order. The getter for the names runs the build first, the build
 * goes through std::call_once, and the fill parses the list text over numbered defaults. After
 * that the vector is not changed here, so a returned reference stays good.
 */
#include "params/ControllerRoutines.h"

#include <mutex>
#include <string_view>

#include "platform/Text.h"

namespace {

// The controller names as an enum list: "name=value" items set the running value, other
// items take it; "<none>=-1" lands outside the table and is skipped.
constexpr std::u16string_view kControllerNameList =
    u"<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento Time,6 - Data "
    u"Entry Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,12 - Effect 1 Control,13 - Effect 2 "
    u"Control,14,15,16 - General Purpose Slider,17 - General Purpose Slider,18 - General Purpose Slider,19 "
    u"- General Purpose Slider,20,21,22,23,24,25,26,27,28,29,30,31,32,33 - Mod Wheel LSB=33,34 - Breath "
    u"LSB,35 - LSB,36 - Foot LSB,37 - Portamento Time LSB,38 - Data Entry Slider LSB,39 - Volume LSB,40 - "
    u"Balance LSB,41,42 - Pan LSB=42,43 - Expression LSB,44 - Effect 1 LSB,45 - Effect 2 LSB,46,47,48 - "
    u"General Purpose LSB=48,49 - General Purpose LSB,50 - General Purpose LSB,51 - General Purpose "
    u"LSB,52,53,54,55,56,57,58,59,60,61,62,63,64 - Hold Pedal=64,65 - Portamento,66 - Sustenuto,67 - Soft "
    u"pedal,68 - Legato,69 - Hold 2 Pedal,70 - Sound Variation,71 - Sound Timbre,72 - Release Time,73 - "
    u"Attack Time,74 - Sound Brightness,75 - Sound Control,76 - Sound Control,77 - Sound Control,78 - Sound "
    u"Control,79 - Sound Control,80 - General Purpose button,81 - General Purpose button,82 - General "
    u"Purpose button,83 - General Purpose button,84,85,86,87,88,89,90,91 - Effects Level,92 - Tremelo "
    u"Level,93 - Chorus Level,94 - Celeste level,95 - phaser level,96 - Data button Increment,97 - data "
    u"button decrement,98,98/99 - NRPN,100,100/101 - RPN,102=102,103,104,105,106,107,108,109,110,111,112,"
    u"113,114,115,116,117,118,119,120 - All sound off,121 - All controllers off,122 - local keybord "
    u"on/off,123 - All notes off,124 - Omni Off,125 - Omni on,126 - Monophonic,127 - Polyphonic";

constexpr int kControllerCount = 128;

// Constructed on the first call, so a caller running during another source file's static
// initialisation still finds a live vector.
std::vector<std::u16string>& controller_names() {
    static std::vector<std::u16string> names;
    return names;
}

// Each slot first gets its number padded to three characters, so all 128 exist before the list
// writes by index. The clear() lets a fill that threw halfway run again without doubling entries.
void fill_controller_names() {
    auto& names = controller_names();
    names.clear();
    for (int n = 0; n < kControllerCount; ++n) names.push_back(platform::uformat("%3d", n));

    int64_t running = 0;
    std::u16string_view rest = kControllerNameList;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(u',');
        const std::u16string_view item = rest.substr(0, comma);
        rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);

        std::u16string_view name = item;
        int64_t value = running;
        // The search starts at 1, so an '=' that opens an item stays part of its name. "33 - Mod
        // Wheel LSB=33" gives 33, and the item after it, having no '=', takes 34.
        const std::size_t equals = item.find(u'=', 1);
        if (equals != std::u16string_view::npos) {
            name = item.substr(0, equals);
            value = platform::parse_long(item.substr(equals + 1));
        }
        // Advances even when the value is skipped: after -1 it is 0, which the Bank Select item
        // takes.
        running = value + 1;
        if (value >= 0 && value < kControllerCount)
            names[static_cast<std::size_t>(value)] = std::u16string(name);
    }
}

std::once_flag g_names_once;

}  // namespace

// The mask keeps bits 7 to 13 and clears the two above: 8192 with data 5 becomes 8197.
void SetLsbOf14Bit(int16_t& value, uint8_t data) {
    value = static_cast<int16_t>((value & 0x3F80) + (data & 0x7F));
}

// Data 64 gives 64 x 128 = 8192 plus the old low 7 bits. Neither setter disturbs the other's bits,
// so the two bytes may arrive in either order.
void SetMsbOf14Bit(int16_t& value, uint8_t data) {
    value = static_cast<int16_t>(((data & 0x7F) << 7) | (value & 0x7F));
}

// The result is not clamped: 8192 gives about 0.504 and 16383 about 1.008.
float ControllerValueToFloat(int16_t value) {
    return static_cast<float>(value) / 16256.0f;
}

// Expects the kind from AutomationKind, not a whole id. The special values -1 and -2 answer false.
bool IsPolyphonicControllerKind(int32_t kind) {
    return kind > 0x12;
}

int32_t HostParameterFieldDatatype(int32_t field) {
    switch (field) {
        case 1:
        case 2:
        case 3:
        case 7:
        case 8:
        case 12:
            return 1;
        case 4:
        case 11:
            return 8;
        case 9:
        case 10:
        case 14:
        case 16:
            return 4;
        case 15:
            return 6;
        default:
            return -1;
    }
}

// Goes with the datatype table above, so a new field needs a case in both: codes 6 and 8 have 4
// bytes here, code 4 has 1.
int32_t HostParameterFieldSize(int32_t field) {
    switch (field) {
        case 4:
        case 11:
        case 15:
            return 4;
        case 8:
            return 0;
        case 9:
        case 10:
        case 14:
        case 16:
            return 1;
        default:
            return -1;
    }
}

void BuildControllerNameTable() {
    // Concurrent first callers wait here until the fill is done. If it throws, the flag stays
    // unset and the next call tries again.
    std::call_once(g_names_once, fill_controller_names);
}

const std::vector<std::u16string>& GetControllerNameTable() {
    BuildControllerNameTable();
    return controller_names();
}
