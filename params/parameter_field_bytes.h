#pragma once
// The raw byte forms of patch parameter fields, shared by the stored parameters and the host
// parameters: text as UTF-16 code units without terminator, numbers as their own bytes, and
// the metadata fields (range ends, enum list, file type) read, written and loaded the same
// way for every metadata type. GUI thread only: these allocate.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "document/values/MetaData.h"
#include "params/FieldTypes.h"
#include "platform/archive/CArchive.h"

namespace parameter_field_bytes {

// The text of a block of UTF-16 code units; an odd trailing byte is dropped, a null or
// too short block is empty.
inline std::u16string text_of(const void* data, int32_t size) {
    if (data == nullptr || size < 2) return {};
    std::u16string text(static_cast<std::size_t>(size) / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    return text;
}

inline std::vector<uint8_t> bytes_of(const std::u16string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    return std::vector<uint8_t>(p, p + text.size() * sizeof(char16_t));
}

template <class N>
std::vector<uint8_t> pod_bytes(N value) {
    static_assert(std::is_trivially_copyable_v<N>);
    std::vector<uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

template <class M>
struct metadata_traits {
    static constexpr bool is_ranged = false;
};
template <class V>
struct metadata_traits<MetaData_ranged<V>> {
    static constexpr bool is_ranged = true;
    using value_type = V;
};
template <class M>
inline constexpr bool is_ranged_v = metadata_traits<M>::is_ranged;
template <class M>
inline constexpr bool is_enum_v = std::is_same_v<M, MetaData_enum>;
template <class M>
inline constexpr bool is_filename_v = std::is_same_v<M, MetaData_filename>;

inline bool is_metadata_field(int32_t field) {
    return field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION;
}

// The datatype the metadata gives a field; -1 where it has none.
template <class M>
int32_t metadata_field_datatype(const M& metadata, int32_t field) {
    int32_t datatype = -1;
    return metadata.GetFieldType(field, &datatype) == 0 ? datatype : -1;
}

// The bytes of a range end, the enum list or the file type; false for a field this metadata
// type does not have (and for every other field).
template <class M>
bool read_metadata_field(const M& metadata, int32_t field, std::vector<uint8_t>& out) {
    switch (field) {
        case FT_RANGE_LO:
        case FT_RANGE_HI:
            if constexpr (is_ranged_v<M>) {
                out = pod_bytes(field == FT_RANGE_LO ? metadata.GetMinimum() : metadata.GetMaximum());
                return true;
            }
            return false;
        case FT_ENUM_LIST:
            if constexpr (is_enum_v<M>) {
                out = bytes_of(metadata.GetEnumList());
                return true;
            }
            return false;
        case FT_FILE_EXTENSION:
            if constexpr (is_filename_v<M>) {
                out = bytes_of(metadata.GetFileType());
                return true;
            }
            return false;
        default:
            return false;
    }
}

// Stores a range end, the enum list or the file type. A range end shorter than its value
// type, or a field this metadata type does not have, changes nothing.
template <class M>
void write_metadata_field(M& metadata, int32_t field, const void* data, int32_t size) {
    if constexpr (is_ranged_v<M>) {
        using V = typename metadata_traits<M>::value_type;
        if ((field == FT_RANGE_LO || field == FT_RANGE_HI) && data != nullptr &&
            size >= static_cast<int32_t>(sizeof(V))) {
            V v{};
            std::memcpy(&v, data, sizeof v);
            if (field == FT_RANGE_LO)
                metadata.SetRange(v, metadata.GetMaximum());
            else
                metadata.SetRange(metadata.GetMinimum(), v);
        }
    } else if constexpr (is_enum_v<M>) {
        if (field == FT_ENUM_LIST) metadata.SetEnumList(text_of(data, size));
    } else if constexpr (is_filename_v<M>) {
        if (field == FT_FILE_EXTENSION) metadata.SetFileTypeText(text_of(data, size));
    }
}

// The metadata of a parameter record, either way: minimum and maximum, the enum list, the
// file type, or nothing.
template <class M>
void serialize_metadata(M& metadata, CArchive& ar) {
    if constexpr (is_ranged_v<M>) {
        using V = typename metadata_traits<M>::value_type;
        if (ar.IsStoring()) {
            ar << metadata.GetMinimum() << metadata.GetMaximum();
            return;
        }
        V minimum{};
        V maximum{};
        ar >> minimum >> maximum;
        metadata.SetRange(minimum, maximum);
    } else if constexpr (is_enum_v<M>) {
        if (ar.IsStoring()) {
            ar.WriteString(metadata.GetEnumList());
            return;
        }
        metadata.SetEnumList(ar.ReadString());
    } else if constexpr (is_filename_v<M>) {
        if (ar.IsStoring()) {
            ar.WriteString(metadata.GetFileType());
            return;
        }
        metadata.SetFileTypeText(ar.ReadString());
    }
}

}  // namespace parameter_field_bytes
