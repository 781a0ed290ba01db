#pragma once
// The parameter fields a hosted plug-in's parameters answer beyond the pin-description codes
// of registry/InterfaceObject.h, and the datatype of each field, as every parameter host
// answers them (the patch manager's table in params/ has the same values; this layer sits
// below it).

#include <cstdint>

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

}  // namespace hosted_fields
