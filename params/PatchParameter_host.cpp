#include "params/PatchParameter_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/conversion.h"
#include "engine/my_output_stream.h"
#include "params/CPatchManager.h"
#include "params/patch_container_link.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"

namespace {

std::u16string text_of(const void* data, int32_t size) {
    if (data == nullptr || size < 2) return {};
    std::u16string text(static_cast<std::size_t>(size) / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    return text;
}

std::vector<uint8_t> bytes_of(const std::u16string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    return std::vector<uint8_t>(p, p + text.size() * sizeof(char16_t));
}

std::vector<uint8_t> int_bytes(int32_t value) {
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

template <class T>
constexpr bool is_text_v = std::is_same_v<T, std::u16string>;
template <class M>
constexpr bool is_ranged_v = std::is_same_v<M, MetaData_ranged<int32_t>>;
template <class M>
constexpr bool is_enum_v = std::is_same_v<M, MetaData_enum>;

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
    if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
        int32_t datatype = -1;
        return metadata_.GetFieldType(field, &datatype) == 0 ? datatype : -1;
    }
    return PatchParameter_base::GetFieldDatatype(field);
}

template <class T, class M>
int32_t PatchParameter_host<T, M>::SetField(int32_t field, const void* data, int32_t size, int32_t voice,
                                            int32_t program) {
    if (size < 0 || (data == nullptr && size > 0)) return 0;
    switch (field) {
        case FT_VALUE:
            if constexpr (is_text_v<T>) {
                SetHostValue(text_of(data, size));
            } else {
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
    if (GetManager() != nullptr) GetManager()->OnFieldChanged(this, field, voice, data, size);
    return 0;
}

template <class T, class M>
void PatchParameter_host<T, M>::WriteHostValue(my_output_stream& stream) {
    stream << GetHostValue();
}

template <class T, class M>
bool PatchParameter_host<T, M>::ReadField(int32_t field, int32_t voice, int32_t program,
                                          std::vector<uint8_t>& out) {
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
    switch (field) {
        case FT_DEFAULT:
            if constexpr (is_text_v<T>)
                out.clear();
            else
                out = int_bytes(0);
            return true;
        case FT_RANGE_LO:
        case FT_RANGE_HI:
            if constexpr (is_ranged_v<M>) {
                out = int_bytes(field == FT_RANGE_LO ? metadata_.GetMinimum() : metadata_.GetMaximum());
                return true;
            }
            return false;
        case FT_ENUM_LIST:
            if constexpr (is_enum_v<M>) {
                out = bytes_of(metadata_.GetEnumList());
                return true;
            }
            return false;
        case FT_FILE_EXTENSION:
            if constexpr (is_text_v<T>) {
                out = bytes_of(metadata_.GetFileType());
                return true;
            }
            return false;
        default:
            return false;
    }
}

template <class T, class M>
void PatchParameter_host<T, M>::WriteTypedField(int32_t field, const void* data, int32_t size) {
    if constexpr (is_ranged_v<M>) {
        if ((field == FT_RANGE_LO || field == FT_RANGE_HI) && size >= 4) {
            int32_t v = 0;
            std::memcpy(&v, data, 4);
            if (field == FT_RANGE_LO)
                metadata_.SetRange(v, metadata_.GetMaximum());
            else
                metadata_.SetRange(metadata_.GetMinimum(), v);
        }
    } else if constexpr (is_enum_v<M>) {
        if (field == FT_ENUM_LIST) metadata_.SetEnumList(text_of(data, size));
    } else if constexpr (is_text_v<T>) {
        if (field == FT_FILE_EXTENSION) metadata_.SetFileTypeText(text_of(data, size));
    }
}

template <class T, class M>
void PatchParameter_host<T, M>::SerializeTyped(CArchive& ar) {
    if constexpr (is_ranged_v<M>) {
        int32_t minimum = 0;
        int32_t maximum = 0;
        ar >> minimum >> maximum;
        metadata_.SetRange(minimum, maximum);
    } else if constexpr (is_enum_v<M>) {
        metadata_.SetEnumList(ar.ReadString());
    } else {
        metadata_.SetFileTypeText(ar.ReadString());
    }
}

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
    if (std::isnan(x)) return;
    const float scaled = std::clamp(x * 127.0f, 0.0f, 127.0f);
    SetHostValue(static_cast<int32_t>(scaled));
}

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
    for (int32_t p = 0; p < PatchParameter_base::kProgramCount; ++p) {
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
    return GetManager() != nullptr ? GetManager()->GetVoiceAllocationMode() : 0x300;
}

void PatchParameter_host_VoiceAllocationMode::SetHostValue(const int32_t& value) {
    if (GetManager() != nullptr) GetManager()->SetVoiceAllocationMode(value);
}
