#pragma once
// Metadata carried beside the value of every variable of the GUI value layer: nothing, an
// enum list, a file type or a numeric range. The metadata type is a template parameter of
// variables and controls, so a control binds only to a variable with the same value type
// and the same metadata type.
//
// Field codes of the raw field interface (used by patch parameters): 7 the enum list,
// 8 the file type. A field's raw form is its text as UTF-16 code units without terminator,
// allocated with malloc; the receiver frees it.

#include <cstdint>
#include <string>

namespace metadata_field {
inline constexpr int32_t enum_list = 7;
inline constexpr int32_t file_type = 8;
}  // namespace metadata_field

class MetaData_none {
public:
    virtual ~MetaData_none() = default;
    // The hook that a variable overrides to tell its listeners; nothing changes the
    // metadata of this type, so nothing calls it.
    virtual int32_t OnMetaDataChanged() { return 0; }
    // No field: fills 0 and answers -1.
    virtual int32_t GetFieldType(int32_t field, int32_t* datatype) const;
    void GetField(int32_t, void**, int32_t*) const {}
    void SetField(int32_t, const void*, int32_t) {}
};

// A numeric range, maximum first. Positions are (value - minimum) / (maximum - minimum).
template <typename T>
class MetaData_ranged {
public:
    virtual ~MetaData_ranged() = default;
    virtual int32_t OnMetaDataChanged() { return 0; }
    // Any field code: the datatype of T (6 float, 8 int), answer 0.
    virtual int32_t GetFieldType(int32_t field, int32_t* datatype) const;
    void GetField(int32_t, void**, int32_t*) const {}
    void SetField(int32_t, const void*, int32_t) {}

    T GetMaximum() const { return maximum_; }
    T GetMinimum() const { return minimum_; }
    void SetRange(T minimum, T maximum) {
        minimum_ = minimum;
        maximum_ = maximum;
        OnMetaDataChanged();
    }

private:
    T maximum_ = T(10);
    T minimum_ = T(0);
};

class MetaData_enum {
public:
    virtual ~MetaData_enum() = default;
    std::u16string GetEnumList() const { return enum_list_; }
    std::u16string GetEnumListText() const { return enum_list_; }
    // Stores a different list and answers OnMetaDataChanged's result; an equal list
    // answers 0 and tells nobody.
    virtual int32_t SetEnumList(const std::u16string& list);
    virtual int32_t OnMetaDataChanged() { return 0; }
    // Field 7: datatype 1 (text), answer 0; other fields -1.
    virtual int32_t GetFieldType(int32_t field, int32_t* datatype) const;

    int32_t SetEnumListFromCString(const std::u16string& list) { return SetEnumList(list); }
    // Room for a list of `characters` without growing (a later SetEnumList of a list that fits
    // does not allocate).
    void ReserveEnumList(std::size_t characters) { enum_list_.reserve(characters); }
    int32_t SetEnumListText(const char16_t* list);
    // Field 7 only; other codes leave the outputs untouched.
    void GetField(int32_t field, void** block, int32_t* size) const;
    void SetField(int32_t field, const void* block, int32_t size);

    // The value of the entry at min(floor(count * position), count - 1); 0 for an empty
    // list. Always answers true.
    bool NormalizedToValue(float position, int32_t* value) const;
    // index / (count - 1); 0.0 with fewer than two entries or when the value is absent.
    float ValueToNormalized(int32_t value) const;
    int32_t GetMinimum() const;
    int32_t GetMaximum() const;

private:
    std::u16string enum_list_;
};

class MetaData_filename {
public:
    virtual ~MetaData_filename() = default;
    std::u16string GetFileType() const { return file_type_; }
    virtual int32_t OnMetaDataChanged() { return 0; }
    // Any field code: datatype 1 (text), answer 0.
    virtual int32_t GetFieldType(int32_t field, int32_t* datatype) const;

    // Stores and always notifies, even when the type is unchanged.
    void SetFileTypeText(const std::u16string& type);
    // Field 8 only.
    void GetField(int32_t field, void** block, int32_t* size) const;
    void SetField(int32_t field, const void* block, int32_t size);

private:
    std::u16string file_type_;
};

// The normalised value of a bool: 1.0 for true, 0.0 for false.
inline float BoolToNormalized(bool value) {
    return value ? 1.0f : 0.0f;
}

extern template class MetaData_ranged<float>;
extern template class MetaData_ranged<int32_t>;
