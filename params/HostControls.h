#pragma once
// Host controls and controller ids.
//
// automation_source_id: an int32 that ties a patch parameter to a source of values. -1 none,
// -2 learning (the next controller that arrives is taken); otherwise kind x 2^24 + detail,
// the kind in the top byte. Kinds above 0x12 are per key: the key is the low 7 bits.
//
// Host controls: values the container offers its modules by name (the table below). The
// patch manager makes one parameter per host control on first demand (FindHostControl).

#include <cstdint>
#include <string>
#include <string_view>

using automation_source_id = int32_t;

namespace automation_kind {
inline constexpr int32_t none = -1;
inline constexpr int32_t learning = -2;
inline constexpr int32_t controller = 0x02;
inline constexpr int32_t rpn = 0x03;
inline constexpr int32_t nrpn = 0x04;
inline constexpr int32_t sysex = 0x05;
inline constexpr int32_t pitch_bend = 0x06;
inline constexpr int32_t channel_pressure = 0x07;
inline constexpr int32_t host_tempo = 0x08;
inline constexpr int32_t host_transport_playing = 0x09;
inline constexpr int32_t host_song_position = 0x0A;
inline constexpr int32_t voice_pitch = 0x13;
inline constexpr int32_t voice_gate = 0x14;
inline constexpr int32_t voice_velocity_on = 0x15;
inline constexpr int32_t voice_velocity_off = 0x16;
inline constexpr int32_t voice_aftertouch = 0x17;
inline constexpr int32_t voice_trigger = 0x18;
inline constexpr int32_t voice_active = 0x19;
inline constexpr int32_t voice_virtual_id = 0x1B;
}  // namespace automation_kind

constexpr automation_source_id MakeAutomationId(int32_t kind, int32_t detail) {
    return static_cast<int32_t>((static_cast<uint32_t>(kind) << 24) + static_cast<uint32_t>(detail));
}
// The kind (top byte) of an id; the special values -1 and -2 answer -1 and -2.
constexpr int32_t AutomationKind(automation_source_id id) {
    return id < 0 ? id : (id >> 24) & 0xFF;
}
// The key of a per-key id (low 7 bits).
constexpr int32_t AutomationKey(automation_source_id id) {
    return id & 0x7F;
}

// Rows of the host-control table.
enum host_control : int32_t {
    HC_PATCH_COMMANDS = 0,
    HC_MIDI_CHANNEL_IN = 1,
    HC_PROGRAM_NAMES_LIST = 2,
    HC_PROGRAM = 3,
    HC_PROGRAM_NAME = 4,
    HC_VOICE_TRIGGER = 5,
    HC_VOICE_GATE = 6,
    HC_VOICE_PITCH = 7,
    HC_VOICE_VELOCITY_KEY_ON = 8,
    HC_VOICE_VELOCITY_KEY_OFF = 9,
    HC_VOICE_AFTERTOUCH = 10,
    HC_VOICE_VIRTUAL_VOICE_ID = 11,
    HC_VOICE_ACTIVE = 12,
    HC_RESERVED = 13,
    HC_VOICE_ALLOCATION_MODE = 14,
    HC_BENDER = 15,
    HC_HOLD_PEDAL = 16,
    HC_CHANNEL_PRESSURE = 17,
    HC_TIME_BPM = 18,
    HC_TIME_SONG_POSITION = 19,
    HC_TIME_TRANSPORT_PLAYING = 20,
    HC_COUNT = 21,
};

// One row: the name modules use, and for the rows that make a typed parameter its datatype
// (6 float, 8 int, 4 bool; -1 for the host parameter classes and the reserved row), its own
// name, id, range and polyphonic flags.
struct host_control_row {
    const char16_t* name;
    int32_t datatype;
    const char16_t* parameter_name;
    automation_source_id automation;
    float minimum;
    float maximum;
    bool polyphonic;
    bool polyphonic_gate;
};

// The row of an index 0..20.
const host_control_row& GetHostControlRow(int32_t index);

// The index of the row named exactly `name`; -1 for an empty text (silently) and for a name
// no row has (after the message box "ERROR. module XML: parameter id '<name>' unknown HOST
// CONTROL.", error icon).
int32_t LookupHostControl(std::u16string_view name);
