#pragma once
// The field types through which every client reads and writes a patch parameter. The
// codes shared with pin descriptions come from there; these are the ones only parameters
// have.

#include <cstdint>

#include "registry/InterfaceObject.h"

inline constexpr int32_t FT_LONG_NAME = 2;  // the owning module's path, "/", the name
inline constexpr int32_t FT_UI_FLAG = 14;   // a flag kept for GUI clients, read by nobody else
inline constexpr int32_t FT_IS_HOST_PARAMETER = 16;
inline constexpr int32_t FT_LAST_FIELD = 16;

// The menu offered by every parameter that has a value to learn.
inline constexpr char16_t kParameterMenuItems[] = u"Learn=1, UnLearn, Edit...";
