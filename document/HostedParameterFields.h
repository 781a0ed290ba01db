#pragma once
// The parameter fields a hosted plug-in's parameters answer beyond the pin-description codes
// of registry/InterfaceObject.h, and the datatype of each field, as every parameter host
// answers them (the patch manager's table in params/ has the same values; this layer sits
// below it).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "registry/InterfaceObject.h"

namespace hosted_fields {

inline constexpr int32_t kLongName = 2;
inline constexpr int32_t kUiFlag = 14;
inline constexpr int32_t kIsHostParameter = 16;

// The datatype of a field other than FT_VALUE (1 text, 4 bool, 6 float, 8 int), or -1.
constexpr int32_t Datatype(int32_t field) {
    switch (field) {
        case FT_SHORT_NAME:
        case kLongName:
        case FT_MENU_ITEMS:
        case FT_ENUM_LIST:
        case FT_FILE_EXTENSION:
        case FT_AUTOMATION_SYSEX:
            return DT_TEXT;
        case FT_MENU_SELECTION:
        case FT_AUTOMATION:
            return DT_INT;
        case FT_IGNORE_PROGRAM_CHANGE:
        case FT_PRIVATE:
        case kUiFlag:
        case kIsHostParameter:
            return DT_BOOL;
        case FT_NORMALIZED:
        case FT_RANGE_LO:
        case FT_RANGE_HI:
        case FT_DEFAULT:
            return DT_FLOAT;
        default:
            return -1;
    }
}

// A field's value as the bytes a parameter host answers: a number as it lies in memory, a
// text as its UTF-16 code units.
template <class T>
std::vector<uint8_t> BytesOf(T value) {
    std::vector<uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

inline std::vector<uint8_t> BytesOf(const std::u16string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    return std::vector<uint8_t>(p, p + 2 * text.size());
}

// Hands a field's bytes out in a block of malloc's the caller frees (at least one byte, so
// an empty text is a block too); *block is null for a field the parameter does not know.
inline void CopyOut(const std::vector<uint8_t>& bytes, bool known, void** block) {
    *block = nullptr;
    if (!known) return;
    *block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (*block != nullptr && !bytes.empty()) std::memcpy(*block, bytes.data(), bytes.size());
}

}  // namespace hosted_fields
