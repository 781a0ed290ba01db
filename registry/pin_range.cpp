/*
 * Splits a range text into items and sets the four numbers together or not at all.
 */
#include "registry/pin_range.h"

#include <string>
#include <vector>

#include "platform/Text.h"

namespace {

bool is_white(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

}  // namespace

pin_range::pin_range(std::u16string_view text) {
    std::vector<std::u16string_view> items;
    std::u16string_view rest = text;
    // At most five items matter: the fifth already means "keep the defaults".
    while (!rest.empty() && items.size() < 5) {
        const auto sep = rest.find_first_of(u" ,");
        if (sep == std::u16string_view::npos) {
            items.push_back(rest);
            rest = {};
        } else {
            items.push_back(rest.substr(0, sep));
            rest.remove_prefix(sep + 1);
            while (!rest.empty() && is_white(rest.front())) rest.remove_prefix(1);
        }
    }
    // A leading separator counts as an empty item, a trailing one does not: " 1,2,3" and
    // "1,2,3,4," both give four.
    if (items.size() != 4) return;
    double* const fields[4] = {&first, &second, &maximum, &minimum};
    // Text order is field order, maximum before minimum: "1,0,10,-10" gives maximum 10 and minimum
    // -10.
    for (int i = 0; i < 4; ++i) *fields[i] = platform::parse_double(items[i]);
}
