/*
 * Writes parameter messages to a stream and reads back the records of a value message for the GUI.
 * Each message starts with handle, id and the byte count of what follows, so the length must be
 * known before the body is written. A GUI value message is built in steps: compute the length,
 * write the header, write each record, then write the end. The reader takes one record per call
 * until it meets the end marker.
 */
#include "params/ParameterMessages.h"

#include "engine/my_output_stream.h"

namespace {

void header(my_output_stream& out, int32_t handle, int32_t id, int32_t length) {
    out << handle << id << length;
}

int32_t text_bytes(std::u16string_view text) {
    return static_cast<int32_t>(text.size() * sizeof(char16_t));
}

}  // namespace

void ParameterMessages::WriteInt(my_output_stream& out, int32_t handle, int32_t id, int32_t value) {
    header(out, handle, id, 4);
    out << value;
}

// The length allows 4 bytes besides the characters, so the stream's text form must add exactly
// that: three characters make 4 + 6 = 10.
void ParameterMessages::WriteText(my_output_stream& out, int32_t handle, int32_t id,
                                  std::u16string_view text) {
    header(out, handle, id, 4 + text_bytes(text));
    out << text;
}

void ParameterMessages::WriteRange(my_output_stream& out, int32_t handle, float minimum, float maximum) {
    header(out, handle, kMetaData, 8);
    out << minimum << maximum;
}

void ParameterMessages::WriteNormalized(my_output_stream& out, int32_t handle, float value) {
    header(out, handle, kNormalized, 4);
    out << value;
}

// 5 is the flag byte and the program, and the last 4 the sent count. A polyphonic 4-byte value
// gives 5 + 4 + 4 + 4 = 17.
int32_t ParameterMessages::ValueToDspLength(bool polyphonic, bool variable_size, int32_t size) {
    return 5 + (polyphonic ? 4 : 0) + (variable_size ? 4 : 0) + size + 4;
}

void ParameterMessages::WriteValueToDsp(my_output_stream& out, int32_t handle, uint8_t flag, int32_t program,
                                        int32_t voice, bool polyphonic, bool variable_size, const void* data,
                                        int32_t size, uint32_t sent) {
    // Must come before the length is computed, so that header and body agree when there is no
    // data.
    if (size < 0 || data == nullptr) size = 0;
    header(out, handle, kValue, ValueToDspLength(polyphonic, variable_size, size));
    out.Write(&flag, 1);
    out << program;
    if (polyphonic) out << voice;
    if (variable_size) out << size;
    if (size > 0) out.Write(data, size);
    out << static_cast<int32_t>(sent);
}

// value_bytes is the sum over all records; the last two fours are the end marker and the read
// count. Two fixed 4-byte values give 1 + 16 + 8 + 8 = 33.
int32_t ParameterMessages::ValueToGuiLength(int32_t count, bool variable_size, int32_t value_bytes) {
    return 1 + count * (8 + (variable_size ? 4 : 0)) + value_bytes + 4 + 4;
}

void ParameterMessages::WriteValueToGuiHeader(my_output_stream& out, int32_t handle, int32_t length,
                                              uint8_t flag) {
    header(out, handle, kValue, length);
    out.Write(&flag, 1);
}

// Voice comes before program here, the reverse of WriteValueToDsp. A voice of -1 would read as the
// end marker. A record without data must count as 0 in value_bytes.
void ParameterMessages::WriteValueToGuiRecord(my_output_stream& out, int32_t voice, int32_t program,
                                              bool variable_size, const void* data, int32_t size) {
    if (size < 0 || data == nullptr) size = 0;
    out << voice << program;
    if (variable_size) out << size;
    if (size > 0) out.Write(data, size);
}

void ParameterMessages::WriteValueToGuiEnd(my_output_stream& out, uint32_t read_from_gui) {
    out << int32_t{-1} << static_cast<int32_t>(read_from_gui);
}

// False means the end marker, a failed read or a negative fixed_size, so check in.failed() to tell
// a broken stream from a finished one. At the end marker the read count is still in the stream for
// the caller to take.
bool ParameterMessages::ReadValueToGuiRecord(my_input_stream& in, bool variable_size, int32_t fixed_size,
                                             record& r) {
    r.voice = -1;
    in >> r.voice;
    if (in.failed() || r.voice == -1) return false;
    in >> r.program;
    if (variable_size) {
        // Size and bytes have the blob form; the stream checks the size against what is left.
        in >> r.value;
    } else {
        if (fixed_size < 0) return false;
        // Sizes the buffer before Read fills it, replacing what an earlier record left in r.
        r.value.assign(static_cast<std::size_t>(fixed_size), 0);
        in.Read(r.value.data(), fixed_size);
    }
    return !in.failed();
}
