#pragma once
// pin_range: the four numbers of a pin's range text. Only the third (maximum) and fourth
// (minimum) are read: a patch parameter made for a float, audio or int plug takes them as its
// range. A text with other than exactly four items keeps all four defaults.

#include <string_view>

struct pin_range {
    double first = 100.0;
    double second = 0.0;
    double maximum = 10.0;
    double minimum = 0.0;

    pin_range() = default;
    // Items are separated by a space or a comma; white space after a separator is skipped.
    // Each item is read as a decimal number up to the first character that does not fit (an
    // item without a number gives 0).
    explicit pin_range(std::u16string_view text);
};
