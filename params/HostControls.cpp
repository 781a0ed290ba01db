/*
 * Holds the constant table of host controls and finds its rows by index or by name. A name goes
 * through LookupHostControl to an index, and GetHostControlRow turns the index into a row. Nothing
 * is changed after compile time, so a row reference stays valid for the whole run.
 */
#include "params/HostControls.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

using namespace automation_kind;

// Rows are found by position, so their order must follow the host_control enum: HC_HOLD_PEDAL is
// 16, and row 16 carries controller 64, id 0x02000040. A missing row would leave a null name at
// the end, which the name search cannot compare.
constexpr host_control_row kRows[HC_COUNT] = {
    {u"PatchCommands", -1, nullptr, -1, 0, 0, false, false},
    {u"MidiChannelIn", -1, nullptr, -1, 0, 0, false, false},
    {u"ProgramNamesList", -1, nullptr, -1, 0, 0, false, false},
    {u"Program", -1, nullptr, -1, 0, 0, false, false},
    {u"ProgramName", -1, nullptr, -1, 0, 0, false, false},
    {u"Voice/Trigger", 6, u"Voice/Trigger", MakeAutomationId(voice_trigger, 0), 0, 10, true, false},
    {u"Voice/Gate", 6, u"Voice/Gate", MakeAutomationId(voice_gate, 0), 0, 10, true, true},
    {u"Voice/Pitch", 6, u"Voice/Pitch", MakeAutomationId(voice_pitch, 0), 0, 10, true, false},
    {u"Voice/VelocityKeyOn", 6, u"Voice/VelOn", MakeAutomationId(voice_velocity_on, 0), 0, 10, true, false},
    {u"Voice/VelocityKeyOff", 6, u"Voice/VelOff", MakeAutomationId(voice_velocity_off, 0), 0, 10, true,
     false},
    {u"Voice/Aftertouch", 6, u"Voice/Aftertouch", MakeAutomationId(voice_aftertouch, 0), 0, 10, true, false},
    {u"Voice/VirtualVoiceId", 8, u"Voice/VirtualVoiceId", MakeAutomationId(voice_virtual_id, 0), 0, 10, true,
     true},
    {u"Voice/Active", 6, u"Voice/Active", MakeAutomationId(voice_active, 0), 0, 10, true, false},
    {u"XXXXXXXXXX", -1, nullptr, -1, 0, 0, false, false},
    {u"VoiceAllocationMode", -1, nullptr, -1, 0, 0, false, false},
    {u"Bender", 6, u"Bender", MakeAutomationId(pitch_bend, 0), -1, 1, false, false},
    {u"HoldPedal", 6, u"Hold Pedal", MakeAutomationId(controller, 64), 0, 10, false, false},
    {u"Channel Pressure", 6, u"Channel Pressure", MakeAutomationId(channel_pressure, 0), 0, 1, false, false},
    {u"Time/BPM", 6, u"Time/BPM", MakeAutomationId(host_tempo, 0), 0, 10, false, false},
    {u"Time/SongPosition", 6, u"Time/SongPosition", MakeAutomationId(host_song_position, 0), 0, 10, false,
     false},
    {u"Time/TransportPlaying", 4, u"Time/TransportPlaying", MakeAutomationId(host_transport_playing, 0), 0, 0,
     false, false},
};

}  // namespace

// An index outside the table, including the -1 of a failed lookup, yields the reserved row, whose
// datatype is -1 and whose parameter_name is null. Callers must test for that before using either.
const host_control_row& GetHostControlRow(int32_t index) {
    if (index < 0 || index >= HC_COUNT) return kRows[HC_RESERVED];
    return kRows[index];
}

// Compares the name column, not parameter_name, and case counts: "HoldPedal" gives 16, while "Hold
// Pedal" is unknown.
int32_t LookupHostControl(std::u16string_view name) {
    if (name.empty()) return -1;
    for (int32_t i = 0; i < HC_COUNT; ++i)
        if (name == kRows[i].name) return i;
    // The %s in the format takes narrow text, so the UTF-8 copy is held in a named string while
    // its c_str() is used.
    const std::string text = platform::utf16_to_utf8(name);
    platform::message_box(
        platform::uformat("ERROR. module XML: parameter id '%s' unknown HOST CONTROL.", text.c_str()),
        platform::MB_ICONERROR);
    return -1;
}
