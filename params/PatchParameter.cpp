/*
 * Converts a typed parameter's values between T and stored bytes, between T and a 0..1 position,
 * and to text. The values live in the base class's storages; only the default and the metadata are
 * kept here. A position goes through SetNormalizedAt to SetValue, which hands bytes to
 * SetValueForProgram in the base class, and SetField there calls back into FitValue before it
 * stores them. Branches are picked at compile time through kind<T, M>, so an instance contains
 * just the code for its own type.
 */
#include "params/PatchParameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/it_enum_list.h"
#include "engine/my_output_stream.h"
#include "params/CPatchManager.h"
#include "params/ParameterMessages.h"
#include "params/parameter_field_bytes.h"
#include "params/patch_container_link.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"
#include "registry/Module_Info.h"

namespace {

using parameter_field_bytes::bytes_of;
using parameter_field_bytes::pod_bytes;
using parameter_field_bytes::text_of;

// Enum and int parameters share T = int32_t and differ only in their metadata, so those two, like
// float, are told apart by M; text, blob and bool are told apart by T.
template <class T, class M>
struct kind {
    static constexpr bool is_enum = std::is_same_v<M, MetaData_enum>;
    static constexpr bool is_text = std::is_same_v<T, std::u16string>;
    static constexpr bool is_blob = std::is_same_v<T, MpBlob>;
    static constexpr bool is_bool = std::is_same_v<T, bool>;
    static constexpr bool is_float = std::is_same_v<M, MetaData_ranged<float>>;
    static constexpr bool is_int = std::is_same_v<M, MetaData_ranged<int32_t>>;
    static constexpr bool is_ranged = is_float || is_int;
};

// (value - minimum) / (maximum - minimum) in single precision, clamped to 0..1. An empty
// range (minimum == maximum) has no position: 0.
float position_in_range(float value, float minimum, float maximum) {
    // A reversed range works too: 2 in 10..0 gives (2 - 10) / (0 - 10) = 0.8. Two huge bounds can
    // overflow the difference to infinity, which is treated like an empty range.
    const float span = maximum - minimum;
    if (span == 0.0f || !std::isfinite(span)) return 0.0f;
    const float x = (value - minimum) / span;
    // std::clamp would pass a NaN through unchanged.
    if (std::isnan(x)) return 0.0f;
    return std::clamp(x, 0.0f, 1.0f);
}

}  // namespace

template <class T, class M>
PatchParameter<T, M>::PatchParameter(const ModuleParameterDescription& description)
    : PatchParameter_base(description) {
    // Only the default is taken from the description here; metadata_ keeps its constructed state
    // and no storage is made yet.
    SetDefaultFromText(description.default_value);
}

template <class T, class M>
std::vector<uint8_t> PatchParameter<T, M>::ToBytes(const T& value) {
    using K = kind<T, M>;
    if constexpr (K::is_text) {
        return bytes_of(value);
    } else if constexpr (K::is_blob) {
        return std::vector<uint8_t>(value.GetData(), value.GetData() + value.GetSize());
    } else if constexpr (K::is_bool) {
        return std::vector<uint8_t>{static_cast<uint8_t>(value ? 1 : 0)};
    } else {
        return pod_bytes(value);
    }
}

// Null or too short input gives the type's zero value, and surplus bytes of a fixed-size type are
// ignored. Any non-zero first byte reads as true.
template <class T, class M>
T PatchParameter<T, M>::FromBytes(const uint8_t* data, std::size_t size) {
    using K = kind<T, M>;
    if constexpr (K::is_text) {
        return text_of(data, static_cast<int32_t>(size));
    } else if constexpr (K::is_blob) {
        return MpBlob(static_cast<int32_t>(size), data);
    } else if constexpr (K::is_bool) {
        return data != nullptr && size >= 1 && data[0] != 0;
    } else {
        T value{};
        // Copied rather than cast, because the bytes need not be aligned for T.
        if (data != nullptr && size >= sizeof value) std::memcpy(&value, data, sizeof value);
        return value;
    }
}

template <class T, class M>
T PatchParameter<T, M>::GetValue(int32_t voice, int32_t program) const {
    std::vector<uint8_t> bytes;
    // ReadValue empties the vector when the voice or program does not exist, so the caller then
    // gets the zero value and not default_.
    ReadValue(voice, program, bytes);
    return FromBytes(bytes.data(), bytes.size());
}

template <class T, class M>
void PatchParameter<T, M>::SetValue(const T& value, int32_t program) {
    // Resolved here because SetValueForProgram compares the program with the effective one before
    // it notifies; a -1 would never match.
    if (program == -1) program = GetEffectiveProgram();
    const std::vector<uint8_t> bytes = ToBytes(value);
    SetValueForProgram(program, bytes.data(), static_cast<int32_t>(bytes.size()));
}

template <class T, class M>
void PatchParameter<T, M>::WriteMetaData(my_output_stream& stream) {
    using K = kind<T, M>;
    // Bool and blob parameters write nothing, which FillAudioTwin takes as having no metadata to
    // hand over.
    if constexpr (K::is_ranged) {
        stream << metadata_.GetMinimum() << metadata_.GetMaximum();
    } else if constexpr (K::is_enum) {
        // The value table is made here, on the GUI thread, so that the audio side only copies.
        const std::u16string& list = metadata_.GetEnumList();
        stream << list;
        it_enum_list it(list);
        const int32_t n = it.Count();
        // 1024 entries still go out as a table; 1025 send the text and -1.
        if (n > ParameterMessages::kMaxEnumTable) {
            stream << int32_t{-1};
        } else {
            stream << n;
            for (int32_t i = 0; i < n; ++i) {
                it.SeekIndex(i);
                stream << it.CurrentItem()->value;
            }
        }
    } else if constexpr (K::is_text) {
        stream << metadata_.GetFileType();
    }
}

template <class T, class M>
int32_t PatchParameter<T, M>::GetPersistId() const {
    // The datatype code doubles as the persistence id, so changing a number in GetDatatype changes
    // this id as well.
    return GetDatatype();
}

template <class T, class M>
int32_t PatchParameter<T, M>::GetAudioPersistId() const {
    using K = kind<T, M>;
    // The blob instance is the one that falls through to 28.
    if constexpr (K::is_enum) return 21;
    if constexpr (K::is_text) return 20;
    if constexpr (K::is_bool) return 23;
    if constexpr (K::is_float) return 22;
    if constexpr (K::is_int) return 24;
    return 28;
}

template <class T, class M>
bool PatchParameter<T, M>::IsVariableSize() const {
    return kind<T, M>::is_text || kind<T, M>::is_blob;
}

template <class T, class M>
void PatchParameter<T, M>::SendMetaData() {
    using K = kind<T, M>;
    // A changed int range or file type is not announced, although WriteMetaData can write both for
    // FillAudioTwin.
    if constexpr (K::is_float || K::is_enum) {
        CPatchManager* manager = GetManager();
        if (manager != nullptr && manager->GetMessageSink() != nullptr)
            manager->GetMessageSink()->SendMetaData(this);
    }
}

template <class T, class M>
void PatchParameter<T, M>::SetNormalized(float x) {
    SetNormalizedAt(x, GetEffectiveProgram());
}

template <class T, class M>
void PatchParameter<T, M>::SetNormalizedAt(float x, int32_t program) {
    using K = kind<T, M>;
    // With a single program there is just slot 0, whichever program was asked for.
    if (GetProgramCount() == 1) program = 0;
    if constexpr (K::is_float) {
        const float minimum = metadata_.GetMinimum();
        // The position is not clamped here. In a range of 0..10, x = 1.5 gives 15, which FitValue
        // brings back to 10 on the way into the storage.
        SetValue(minimum + (metadata_.GetMaximum() - minimum) * x, program);
    } else if constexpr (K::is_int) {
        const float minimum = static_cast<float>(metadata_.GetMinimum());
        // In a range of 0..10, x = 0.25 gives 2.5 and stores 2, and x = 0.95 gives 9.5 and stores
        // 9.
        float v = minimum + static_cast<float>(metadata_.GetMaximum() - metadata_.GetMinimum()) * x;
        // Truncation toward zero; values beyond the int range (a position far outside 0..1)
        // are held at its ends rather than converted with undefined results.
        if (std::isnan(v)) return;
        // 2147483520 is the largest float below 2^31. The int maximum 2147483647 would round up to
        // 2^31 as a float and no longer fit.
        v = std::clamp(v, -2147483648.0f, 2147483520.0f);
        SetValue(static_cast<int32_t>(v), program);
    } else if constexpr (K::is_enum) {
        // An empty list yields no value (the metadata's mapping answers 0 for it): nothing is
        // stored.
        if (it_enum_list(metadata_.GetEnumList()).Count() == 0) return;
        int32_t value = 0;
        if (metadata_.NormalizedToValue(x, &value)) SetValue(value, program);
    } else if constexpr (K::is_bool) {
        // Text and blob have no branch: a position means nothing to them and is ignored.
        SetValue(x >= 0.5f, program);
    }
}

template <class T, class M>
float PatchParameter<T, M>::GetNormalized() {
    // The -1 is resolved to the effective program further down, in ReadValue.
    return GetNormalizedAt(-1);
}

template <class T, class M>
float PatchParameter<T, M>::GetNormalizedAt(int32_t program) {
    using K = kind<T, M>;
    if (GetProgramCount() == 1) program = 0;
    if constexpr (K::is_float) {
        return position_in_range(GetValue(0, program), metadata_.GetMinimum(), metadata_.GetMaximum());
    } else if constexpr (K::is_int) {
        // An int stored from x = 0.25 in 0..10 is 2 and so reads back as 0.2: the position of the
        // stored value is answered, not the one that was set.
        return position_in_range(static_cast<float>(GetValue(0, program)), static_cast<float>(metadata_.GetMinimum()),
                                 static_cast<float>(metadata_.GetMaximum()));
    } else if constexpr (K::is_enum) {
        return metadata_.ValueToNormalized(GetValue(0, program));
    } else if constexpr (K::is_bool) {
        return GetValue(0, program) ? 1.0f : 0.0f;
    } else {
        return 0.0f;
    }
}

template <class T, class M>
std::u16string PatchParameter<T, M>::GetValueText() {
    using K = kind<T, M>;
    if constexpr (K::is_float) {
        // Like the other branches, this shows voice 0 of the effective program.
        return FloatToText(GetValue(), -1);
    } else if constexpr (K::is_int) {
        return IntToText(GetValue());
    } else if constexpr (K::is_enum) {
        return EnumValueToText(metadata_.GetEnumList(), GetValue());
    } else if constexpr (K::is_bool) {
        return GetValue() ? u"true" : u"false";
    } else if constexpr (K::is_text) {
        return GetValue();
    } else {
        return {};
    }
}

template <class T, class M>
void PatchParameter<T, M>::SetDefaultFromText(const std::u16string& text) {
    using K = kind<T, M>;
    if constexpr (K::is_text) {
        ParseStringFromText(text.c_str(), &default_);
    } else if constexpr (K::is_blob) {
        default_ = MpBlob();
    } else if constexpr (K::is_bool) {
        ParseBoolFromText(text.c_str(), &default_);
    } else if constexpr (K::is_float) {
        ParseFloatFromText(text.c_str(), &default_);
    } else {
        // Serves both enum and int. Setting the default leaves stored values alone;
        // AllocateStorage is what copies it into the programs.
        ParseIntFromText(text.c_str(), &default_);
    }
}

template <class T, class M>
int32_t PatchParameter<T, M>::GetDatatype() const {
    using K = kind<T, M>;
    if constexpr (K::is_enum) return 0;
    if constexpr (K::is_text) return 1;
    if constexpr (K::is_bool) return 4;
    if constexpr (K::is_float) return 6;
    if constexpr (K::is_int) return 8;
    return 10;
}

template <class T, class M>
int32_t PatchParameter<T, M>::GetFieldDatatype(int32_t field) const {
    // Metadata fields are asked first because their type depends on the instance: a range bound
    // may be a float or an int32.
    if (parameter_field_bytes::is_metadata_field(field))
        return parameter_field_bytes::metadata_field_datatype(metadata_, field);
    return PatchParameter_base::GetFieldDatatype(field);
}

template <class T, class M>
bool PatchParameter<T, M>::ReadTypedField(int32_t field, std::vector<uint8_t>& out) const {
    if (field == FT_DEFAULT) {
        // AllocateStorage takes the value size from these bytes, so ToBytes must give the same
        // length for any value of a fixed-size type.
        out = ToBytes(default_);
        return true;
    }
    return parameter_field_bytes::read_metadata_field(metadata_, field, out);
}

template <class T, class M>
void PatchParameter<T, M>::WriteTypedField(int32_t field, const void* data, int32_t size) {
    using K = kind<T, M>;
    if (field == FT_DEFAULT) {
        if constexpr (!K::is_text && !K::is_blob) {
            // Without this check FromBytes would answer zero for short input and that would
            // replace the default. Text and blob accept any length, including none.
            if (size < static_cast<int32_t>(sizeof(T))) return;
        }
        default_ = FromBytes(static_cast<const uint8_t*>(data), static_cast<std::size_t>(size));
        return;
    }
    parameter_field_bytes::write_metadata_field(metadata_, field, data, size);
}

// Answers false when the value must be refused. On true, `data` and `size` are either untouched or
// point at the corrected value in `scratch`, so the caller must keep `scratch` alive as long as it
// uses `data`.
template <class T, class M>
bool PatchParameter<T, M>::FitValue(const void*& data, int32_t& size, uint8_t (&scratch)[8]) const {
    using K = kind<T, M>;
    // Floats only: whole numbers are always finite, and int parameters may hold values
    // beyond their display range (the stored range is often the default 0..10).
    if constexpr (K::is_float) {
        if (data == nullptr || size < static_cast<int32_t>(sizeof(T))) return true;  // the storage decides
        T value;
        std::memcpy(&value, data, sizeof value);
        if (std::isnan(value)) return false;
        T lo = metadata_.GetMinimum();
        T hi = metadata_.GetMaximum();
        // std::clamp requires its bounds in order, and a range may be stored reversed.
        if (hi < lo) std::swap(lo, hi);
        T fitted = value;
        // An empty or unbounded range cannot hold anything that is not finite.
        if (lo == hi || !std::isfinite(lo) || !std::isfinite(hi)) {
            // Finite values pass an empty range unchanged: 7 stays 7 in 5..5.
            if (!std::isfinite(value)) return false;
        } else {
            fitted = std::clamp(value, lo, hi);
        }
        // Leaving `data` alone tells FitStoredValues that nothing needs rewriting. In 0..10 a 12
        // becomes 10, and plus infinity becomes 10 too.
        if (fitted == value) return true;
        std::memcpy(scratch, &fitted, sizeof fitted);
        data = scratch;
        size = static_cast<int32_t>(sizeof fitted);
    }
    return true;
}

template <class T, class M>
void PatchParameter<T, M>::SerializeTyped(CArchive& ar) {
    // Runs in both directions, from Serialize when loading and from StoreRecord's callback when
    // storing. default_ is not part of the record.
    parameter_field_bytes::serialize_metadata(metadata_, ar);
}

// These lines pair with the extern template declarations in the header. A new type needs both,
// since the method bodies are visible only in this source.
template class PatchParameter<int32_t, MetaData_enum>;
template class PatchParameter<std::u16string, MetaData_filename>;
template class PatchParameter<bool, MetaData_none>;
template class PatchParameter<float, MetaData_ranged<float>>;
template class PatchParameter<int32_t, MetaData_ranged<int32_t>>;
template class PatchParameter<MpBlob, MetaData_none>;
