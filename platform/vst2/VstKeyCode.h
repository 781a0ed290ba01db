#pragma once
// Keys a host sends through the dispatcher (effEditKeyDown, effEditKeyUp): the character in
// `index` (0 for a key that types none), one of the named keys below in `value`, and the
// modifier bits in `opt`. The numbers are those hosts use.

#include <cstdint>

namespace vst_key {

enum : std::int32_t {
    kNone = 0,
    kBack = 1,
    kTab = 2,
    kClear = 3,
    kReturn = 4,
    kPause = 5,
    kEscape = 6,
    kSpace = 7,
    kNext = 8,
    kEnd = 9,
    kHome = 10,
    kLeft = 11,
    kUp = 12,
    kRight = 13,
    kDown = 14,
    kPageUp = 15,
    kPageDown = 16,
    kSelect = 17,
    kPrint = 18,
    kEnter = 19,
    kSnapshot = 20,
    kInsert = 21,
    kDelete = 22,
    kHelp = 23,
    kNumpad0 = 24,  // to kNumpad0 + 9
    kMultiply = 34,
    kAdd = 35,
    kSeparator = 36,
    kSubtract = 37,
    kDecimal = 38,
    kDivide = 39,
    kF1 = 40,  // to kF1 + 11
    kNumLock = 52,
    kScroll = 53,
    kShift = 54,
    kControl = 55,
    kAlt = 56,
    kEquals = 57,
};

// Modifier bits.
enum : std::int32_t {
    kModifierShift = 1,
    kModifierAlternate = 2,
    kModifierCommand = 4,
    kModifierControl = 8,
};

}  // namespace vst_key
