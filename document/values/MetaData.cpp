/*
 * Answers field types for the metadata kinds and moves their text fields in and out as raw blocks,
 * through one helper that allocates the outgoing copy and one that reads the incoming bytes.
 * Storing text ends in the virtual OnMetaDataChanged, except when an enum list is unchanged. Enum
 * positions and bounds are worked out from the list text on each call.
 */
#include "document/values/MetaData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/it_enum_list.h"

namespace {

// The raw form of a text field: UTF-16 units without terminator, in a malloc'd block.
void text_to_raw(const std::u16string& text, void** block, int32_t* size) {
    const size_t bytes = text.size() * sizeof(char16_t);
    // malloc(0) may return null, so an empty text still gets a one-byte block to free, reported
    // with size 0.
    void* copy = std::malloc(bytes > 0 ? bytes : 1);
    if (bytes > 0) std::memcpy(copy, text.data(), bytes);
    *block = copy;
    *size = static_cast<int32_t>(bytes);
}

std::u16string raw_to_text(const void* block, int32_t size) {
    if (size <= 0 || block == nullptr) return {};
    // Half the byte count, rounded down: 7 bytes give 3 units, and the odd last byte is dropped.
    std::u16string text(static_cast<size_t>(size) / 2, u'\0');
    std::memcpy(text.data(), block, text.size() * sizeof(char16_t));
    return text;
}

}  // namespace

int32_t MetaData_none::GetFieldType(int32_t, int32_t* datatype) const {
    *datatype = 0;
    return -1;
}

template <typename T>
int32_t MetaData_ranged<T>::GetFieldType(int32_t, int32_t* datatype) const {
    *datatype = std::is_floating_point_v<T> ? 6 : 8;
    return 0;
}

// GetFieldType's body is visible only in this file, so a further T needs its own line here to
// link.
template class MetaData_ranged<float>;
template class MetaData_ranged<int32_t>;

int32_t MetaData_enum::SetEnumList(const std::u16string& list) {
    if (list == enum_list_) return 0;
    enum_list_ = list;
    return OnMetaDataChanged();
}

int32_t MetaData_enum::SetEnumListText(const char16_t* list) {
    return SetEnumList(list != nullptr ? std::u16string(list) : std::u16string());
}

int32_t MetaData_enum::GetFieldType(int32_t field, int32_t* datatype) const {
    if (field != metadata_field::enum_list) return -1;
    *datatype = 1;
    return 0;
}

void MetaData_enum::GetField(int32_t field, void** block, int32_t* size) const {
    if (field == metadata_field::enum_list) text_to_raw(enum_list_, block, size);
}

void MetaData_enum::SetField(int32_t field, const void* block, int32_t size) {
    // Goes through the virtual SetEnumList, so an override sees raw writes as well; an empty block
    // clears the list.
    if (field == metadata_field::enum_list) SetEnumList(raw_to_text(block, size));
}

bool MetaData_enum::NormalizedToValue(float position, int32_t* value) const {
    // Positions outside 0..1 (or NaN) are clamped: a negative index finds no entry.
    if (!(position >= 0.0f)) position = 0.0f;
    // 1.0 selects the last entry, so 1.7 ends there too; with three entries 0.5 gives floor(1.5),
    // the entry at index 1.
    position = std::min(position, 1.0f);
    *value = NormalizedToEnumValue(enum_list_, position);
    return true;
}

float MetaData_enum::ValueToNormalized(int32_t value) const {
    return EnumValueToNormalized(enum_list_, value);
}

int32_t MetaData_enum::GetMinimum() const {
    return EnumListFirstValue(enum_list_);
}

int32_t MetaData_enum::GetMaximum() const {
    return EnumListLastValue(enum_list_);
}

int32_t MetaData_filename::GetFieldType(int32_t, int32_t* datatype) const {
    *datatype = 1;
    return 0;
}

void MetaData_filename::SetFileTypeText(const std::u16string& type) {
    file_type_ = type;
    OnMetaDataChanged();
}

void MetaData_filename::GetField(int32_t field, void** block, int32_t* size) const {
    if (field == metadata_field::file_type) text_to_raw(file_type_, block, size);
}

void MetaData_filename::SetField(int32_t field, const void* block, int32_t size) {
    if (field != metadata_field::file_type) return;
    file_type_ = raw_to_text(block, size);
    OnMetaDataChanged();
}
