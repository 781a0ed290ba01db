#pragma once
// The frames that patch parameters and their containers exchange between the GUI thread and
// the audio thread. Every frame is: int32 target handle, int32 id (four-character code, first
// character highest), int32 payload length, payload; little-endian; texts are UTF-16 code
// units without terminator, preceded by their int32 count.
//
// GUI -> audio: "setp", "setc", "mono" (container), "ppc", "CCID", "CCSX", "meta" (parameter).
// Audio -> GUI: "ppc" (records of dirty values), "pat2" (container), "lern" (parameter).
// "ppca" (normalised value) is accepted by the GUI side; nothing here sends it.
//
// The writers put one whole frame into any output stream (a queue stream on the writer's
// thread, or a memory stream in tests); the declared length always equals the bytes written.
// They never allocate, so the audio side may use them.

#include <cstdint>
#include <string_view>
#include <vector>

class my_output_stream;
class my_input_stream;

// The four-character code of a message id, first character in the highest byte.
constexpr int32_t parameter_message_code(char a, char b, char c, char d) {
    return static_cast<int32_t>((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
                                (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d)));
}

class ParameterMessages {
public:
    static constexpr auto Code = parameter_message_code;
    static constexpr int32_t kSetProgram = Code('s', 'e', 't', 'p');
    static constexpr int32_t kSetMidiChannel = Code('s', 'e', 't', 'c');
    static constexpr int32_t kSetVoiceMode = Code('m', 'o', 'n', 'o');
    static constexpr int32_t kValue = Code('p', 'p', 'c', '\0');  // 0x70706300
    static constexpr int32_t kAutomationId = Code('C', 'C', 'I', 'D');
    static constexpr int32_t kAutomationSysex = Code('C', 'C', 'S', 'X');
    static constexpr int32_t kMetaData = Code('m', 'e', 't', 'a');
    // An enum parameter's "meta" carries its list text, then the value of every list entry in
    // order (int32 count, int32 values) so that the audio side takes the table as it is; a
    // list longer than this sends count -1 and the audio side maps positions through the text.
    static constexpr int32_t kMaxEnumTable = 1024;
    static constexpr int32_t kProgramFromDsp = Code('p', 'a', 't', '2');
    static constexpr int32_t kLearned = Code('l', 'e', 'r', 'n');
    static constexpr int32_t kNormalized = Code('p', 'p', 'c', 'a');

    // Flag byte of a GUI -> audio "ppc".
    static constexpr uint8_t kFlagEdit = 0;      // a value set by an edit
    static constexpr uint8_t kFlagBulkLoad = 1;  // a value sent while a state chunk loads
    // Flag byte of an audio -> GUI "ppc".
    static constexpr uint8_t kFlagReportToHost = 0;
    static constexpr uint8_t kFlagFromHost = 1;

    // ---- Any direction: one int32 payload ("setp", "setc", "mono", "CCID", "pat2", "lern"). ----
    static void WriteInt(my_output_stream& out, int32_t handle, int32_t id, int32_t value);
    // One text payload ("CCSX", "meta" of an enum or text parameter).
    static void WriteText(my_output_stream& out, int32_t handle, int32_t id, std::u16string_view text);
    // "meta" of a float parameter: minimum then maximum.
    static void WriteRange(my_output_stream& out, int32_t handle, float minimum, float maximum);
    // "ppca": a normalised value.
    static void WriteNormalized(my_output_stream& out, int32_t handle, float value);

    // ---- GUI -> audio "ppc": one value of (voice, program), then the parameter's count of
    // values sent so far (this one included) as an int32. ----
    // The voice is written only for polyphonic parameters; the value size only for
    // variable-size ones (text, blob). `size` is the value's byte count.
    static void WriteValueToDsp(my_output_stream& out, int32_t handle, uint8_t flag, int32_t program,
                                int32_t voice, bool polyphonic, bool variable_size, const void* data,
                                int32_t size, uint32_t sent);
    static int32_t ValueToDspLength(bool polyphonic, bool variable_size, int32_t size);

    // ---- Audio -> GUI "ppc": flag, records {voice, program, [size], bytes}, int32 -1, then
    // the number the audio side took from the plug-in's host-parameter ring when it wrote the
    // frame (two int32, low word first; a frame without them is read as having none), then the
    // count of the GUI side's values the audio side had read (int32; absent: not known). A
    // record is stale on the GUI side when the GUI sent that (voice, program) a value the audio
    // side had not read yet: the audio side plays the GUI's value once it reads it. ----
    // The payload length of `count` records whose value sizes sum to `value_bytes`, with the
    // number.
    static int32_t ValueToGuiLength(int32_t count, bool variable_size, int32_t value_bytes);
    static void WriteValueToGuiHeader(my_output_stream& out, int32_t handle, int32_t length, uint8_t flag);
    static void WriteValueToGuiRecord(my_output_stream& out, int32_t voice, int32_t program,
                                      bool variable_size, const void* data, int32_t size);
    static void WriteValueToGuiEnd(my_output_stream& out, uint32_t read_from_gui);

    // GUI side: reads the next record of an audio -> GUI "ppc" after its flag byte. A
    // fixed-size parameter passes its value size. Answers false at the closing -1 and on a
    // malformed record (negative or short size, truncated payload); `value` receives the bytes.
    struct record {
        int32_t voice = -1;
        int32_t program = 0;
        std::vector<uint8_t> value;
    };
    static bool ReadValueToGuiRecord(my_input_stream& in, bool variable_size, int32_t fixed_size, record& r);
};
