/*
 * Turns reads and writes of a host parameter into calls on the manager or its container, keeping
 * only metadata here and never the value itself. SetField and OnMessage decode raw bytes and end
 * in SetHostValue, while GetValueText, ReadField and WriteHostValue start from GetHostValue, so a
 * concrete class mainly supplies that pair. Without a manager the getters answer a fixed value and
 * the setters do nothing. Fields that are neither the value nor metadata go on to
 * PatchParameter_base.
 */
#include "params/PatchParameter_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/my_output_stream.h"
#include "params/CPatchManager.h"
#include "params/ParameterMessages.h"
#include "params/parameter_field_bytes.h"
#include "params/patch_container_link.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"

namespace {

using parameter_field_bytes::bytes_of;
using parameter_field_bytes::text_of;

std::vector<uint8_t> int_bytes(int32_t value) {
    return parameter_field_bytes::pod_bytes(value);
}

// Picks the text or int path at compile time. The branch not taken is discarded for that T, which
// is needed because code such as IntToText on a string would not compile.
template <class T>
constexpr bool is_text_v = std::is_same_v<T, std::u16string>;

}  // namespace

template <class T, class M>
std::u16string PatchParameter_host<T, M>::GetValueText() {
    if constexpr (is_text_v<T>)
        return GetHostValue();
    else
        return IntToText(GetHostValue());
}

template <class T, class M>
int32_t PatchParameter_host<T, M>::GetDatatype() const {
    return is_text_v<T> ? 1 : 8;
}

template <class T, class M>
int32_t PatchParameter_host<T, M>::GetFieldDatatype(int32_t field) const {
    // Metadata fields are asked for first because their type depends on the metadata class M,
    // which the base knows nothing of.
    if (parameter_field_bytes::is_metadata_field(field))
        return parameter_field_bytes::metadata_field_datatype(metadata_, field);
    return PatchParameter_base::GetFieldDatatype(field);
}

template <class T, class M>
int32_t PatchParameter_host<T, M>::SetField(int32_t field, const void* data, int32_t size, int32_t voice,
                                            int32_t program) {
    // Null data is accepted with size 0, so an empty text can be written. A rejected block also
    // returns 0, so the result does not tell a caller whether the value was taken.
    if (size < 0 || (data == nullptr && size > 0)) return 0;
    switch (field) {
        case FT_VALUE:
            if constexpr (is_text_v<T>) {
                SetHostValue(text_of(data, size));
            } else {
                // A block under 4 bytes leaves before the manager is told; bytes past the fourth
                // are ignored. The copy through memcpy avoids any demand on the alignment of data.
                if (size < 4) return 0;
                int32_t value = 0;
                std::memcpy(&value, data, 4);
                SetHostValue(value);
            }
            break;
        case FT_SHORT_NAME:
        case FT_DEFAULT:
            break;
        case FT_RANGE_LO:
        case FT_RANGE_HI:
        case FT_ENUM_LIST:
        case FT_FILE_EXTENSION:
            WriteTypedField(field, data, size);
            break;
        default:
            return PatchParameter_base::SetField(field, data, size, voice, program);
    }
    // Comes after the write, so the manager is told once the new value or metadata is in place.
    // The ignored short name and default codes reach this line too, while the default branch has
    // already returned.
    if (GetManager() != nullptr) GetManager()->OnFieldChanged(this, field, voice, data, size);
    return 0;
}

template <class T, class M>
void PatchParameter_host<T, M>::WriteHostValue(my_output_stream& stream) {
    stream << GetHostValue();
}

template <class T, class M>
void PatchParameter_host<T, M>::OnMessage(int32_t id, my_input_stream& stream) {
    if (id != ParameterMessages::kValue) {
        PatchParameter_base::OnMessage(id, stream);
        return;
    }
    // The flag is not used here, but it must be read to bring the stream to the value behind it.
    uint8_t flag = 0;
    stream.Read(&flag, 1);
    T value{};
    stream >> value;
    // Checked before the setter runs, so a message that ends too early leaves the host value as it
    // was.
    if (stream.failed()) return;
    // The earlier state is put back rather than plain false, so a call made while the flag is
    // already set does not clear it for its caller.
    const bool was = IsUpdatingFromAudio();
    SetUpdatingFromAudio(true);
    SetHostValue(value);
    SetUpdatingFromAudio(was);
}

template <class T, class M>
bool PatchParameter_host<T, M>::ReadField(int32_t field, int32_t voice, int32_t program,
                                          std::vector<uint8_t>& out) {
    // Voice and program play no part here: the value belongs to the manager, so every combination
    // reads the same thing.
    if (field == FT_VALUE) {
        if constexpr (is_text_v<T>)
            out = bytes_of(GetHostValue());
        else
            out = int_bytes(GetHostValue());
        return true;
    }
    if (field == FT_IS_HOST_PARAMETER) {
        out.assign(1, 1);
        return true;
    }
    return PatchParameter_base::ReadField(field, voice, program, out);
}

template <class T, class M>
bool PatchParameter_host<T, M>::ReadTypedField(int32_t field, std::vector<uint8_t>& out) const {
    // No default of their own: the type's zero value.
    if (field == FT_DEFAULT) {
        if constexpr (is_text_v<T>)
            out.clear();
        else
            out = int_bytes(0);
        return true;
    }
    return parameter_field_bytes::read_metadata_field(metadata_, field, out);
}

template <class T, class M>
void PatchParameter_host<T, M>::WriteTypedField(int32_t field, const void* data, int32_t size) {
    parameter_field_bytes::write_metadata_field(metadata_, field, data, size);
}

// Only the metadata passes through the archive; the value is left out because this object does not
// hold it.
template <class T, class M>
void PatchParameter_host<T, M>::SerializeTyped(CArchive& ar) {
    parameter_field_bytes::serialize_metadata(metadata_, ar);
}

// The template members are defined in this file and the header declares these three instantiations
// extern. A host class on a new pair of types needs a line here and one in the header, or it will
// not link.
template class PatchParameter_host<int32_t, MetaData_ranged<int32_t>>;
template class PatchParameter_host<std::u16string, MetaData_filename>;
template class PatchParameter_host<int32_t, MetaData_enum>;

// ---- Program ----

PatchParameter_host_Program::PatchParameter_host_Program() {
    SetName(u"Program");
    metadata_.SetRange(0, 127);
}

int32_t PatchParameter_host_Program::GetHostValue() {
    return GetManager() != nullptr ? GetManager()->GetProgram() : 0;
}

void PatchParameter_host_Program::SetHostValue(const int32_t& value) {
    if (GetManager() != nullptr) GetManager()->SetProgram(value);
}

void PatchParameter_host_Program::SetNormalized(float x) {
    // NaN would pass through the clamp, and converting it to an int is undefined.
    if (std::isnan(x)) return;
    // The cast below cuts off the fraction: 0.5 gives 63.5 and so program 63, 0.99 gives 125.73
    // and so 125. Clamping first keeps the cast in range for infinities as well.
    const float scaled = std::clamp(x * 127.0f, 0.0f, 127.0f);
    SetHostValue(static_cast<int32_t>(scaled));
}

// The new program number can be ignored, since GetHostValue asks the manager afresh.
void PatchParameter_host_Program::OnProgramChange(int32_t) {
    NotifyClients(FT_VALUE, 0);
}

// ---- Program Name ----

PatchParameter_host_ProgramName::PatchParameter_host_ProgramName() {
    SetName(u"Program Name");
}

std::u16string PatchParameter_host_ProgramName::GetHostValue() {
    return GetManager() != nullptr ? GetManager()->GetProgramName(-1) : std::u16string();
}

void PatchParameter_host_ProgramName::SetHostValue(const std::u16string& value) {
    if (GetManager() != nullptr) GetManager()->SetProgramName(-1, value);
}

void PatchParameter_host_ProgramName::OnProgramChange(int32_t) {
    NotifyClients(FT_VALUE, 0);
}

// ---- Program Names List ----

PatchParameter_host_ProgramNamesList::PatchParameter_host_ProgramNamesList() {
    SetName(u"Program Names List");
}

std::u16string PatchParameter_host_ProgramNamesList::GetHostValue() {
    std::u16string list;
    if (GetManager() == nullptr) return list;
    // Only the programs the host can choose: a list that offered the other stored slots would
    // let the panel select programs the host knows nothing of.
    int32_t count = PatchParameter_base::kProgramCount;
    // The lower bound keeps at least one entry even if the plug-in reports 0 or less, and the
    // upper bound stops at kProgramCount.
    if (patch_plugin_link* plugin = GetManager()->GetPluginLink())
        count = std::clamp(plugin->GetPluginProgramCount(), 1, count);
    for (int32_t p = 0; p < count; ++p) {
        // Labels count from 1 while the manager's programs count from 0. Two programs named A and
        // B give "1:A,2:B,", with a comma after the last entry too.
        list += platform::uformat("%d:", p + 1);
        list += GetManager()->GetProgramName(p);
        list += u',';
    }
    return list;
}

// ---- Midi Channel In ----

PatchParameter_host_MidiChannelIn::PatchParameter_host_MidiChannelIn() {
    SetName(u"Midi Channel In");
    metadata_.SetRange(0, 16);
}

int32_t PatchParameter_host_MidiChannelIn::GetHostValue() {
    // The fallback of -1 lies outside 0..16, so it cannot be mistaken for a setting in the range.
    return GetManager() != nullptr ? GetManager()->GetMidiChannel() : -1;
}

void PatchParameter_host_MidiChannelIn::SetHostValue(const int32_t& value) {
    if (GetManager() != nullptr) GetManager()->SetMidiChannel(value);
}

// ---- Patch Commands ----

PatchParameter_host_PatchCommands::PatchParameter_host_PatchCommands() {
    SetName(u"Patch Commands");
    metadata_.SetEnumList(u"Copy Patch=1,Load Inst,Save Inst,Load Bank,Save Bank");
}

// The value is passed on as a command and not remembered or compared, so sending the same number
// twice runs the command twice. Without a container it is dropped.
void PatchParameter_host_PatchCommands::SetHostValue(const int32_t& value) {
    if (GetManager() != nullptr && GetManager()->GetContainer() != nullptr)
        GetManager()->GetContainer()->OnProgramCommand(value);
}

// ---- Voice Allocation Mode ----

PatchParameter_host_VoiceAllocationMode::PatchParameter_host_VoiceAllocationMode() {
    SetName(u"Voice Allocation Mode");
    metadata_.SetRange(0, 10);
}

int32_t PatchParameter_host_VoiceAllocationMode::GetHostValue() {
    // The fallback lies outside 0..10, so callers cannot assume that the result fits the range in
    // the metadata.
    return GetManager() != nullptr ? GetManager()->GetVoiceAllocationMode() : 0x300;
}

void PatchParameter_host_VoiceAllocationMode::SetHostValue(const int32_t& value) {
    if (GetManager() != nullptr) GetManager()->SetVoiceAllocationMode(value);
}
