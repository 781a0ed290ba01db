/*
 * Shortens text to a pixel width that the caller measures through width_of. Numbers are split into
 * value, decimals and unit, then formatted again with less and less detail; other text can be cut
 * with an ellipsis instead. The two public functions are independent of each other and keep no
 * state between calls.
 */
#include "panel/fit_readout_text.h"

#include <cmath>

#include "platform/Text.h"

namespace {

// Splits "<number>[ <unit>]" into the number's value, its decimals and the unit part (with
// its leading space); false when the text does not start with a plain decimal number.
bool split_number(std::u16string_view text, double& value, int& decimals, std::u16string_view& unit) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
    const std::size_t digits_from = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
    if (i == digits_from) return false;
    decimals = 0;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            ++i;
            ++decimals;
        }
    }
    if (i < text.size() && text[i] != u' ') return false;
    value = platform::parse_double(text.substr(0, i));
    // A value that is not finite is refused, so the caller shows the original text instead of
    // formatting it.
    if (!std::isfinite(value)) return false;
    unit = text.substr(i);
    return true;
}

}  // namespace

std::u16string fit_readout_text(std::u16string_view text, int room,
                                const std::function<int(std::u16string_view)>& width_of) {
    if (width_of(text) <= room) return std::u16string(text);
    double value = 0.0;
    int decimals = 0;
    std::u16string_view unit;
    if (!split_number(text, value, decimals, unit)) return std::u16string(text);
    // The second pass starts again from all decimals. "1.25 kHz" with room for four characters
    // fails with two, one and no decimals, then fits as "1.25" without its unit.
    for (const std::u16string_view suffix : {unit, std::u16string_view()}) {
        for (int d = decimals; d >= 0; --d) {
            std::u16string shorter = platform::uformat("%.*f", d, value);
            // A small negative number rounds to "0", not "-0".
            if (shorter.front() == u'-' && shorter.find_first_not_of(u"-0.") == std::u16string::npos)
                shorter.erase(0, 1);
            shorter += suffix;
            if (width_of(shorter) <= room) return shorter;
        }
    }
    // Relies on width_of growing with each mark, or the loop would not end. Room for less than one
    // mark gives an empty string.
    std::u16string marks;
    while (width_of(marks + u"#") <= room) marks += u'#';
    return marks;
}

std::u16string fit_with_ellipsis(std::u16string_view text, int room,
                                 const std::function<int(std::u16string_view)>& width_of) {
    const std::size_t most = room > 0 ? static_cast<std::size_t>(room) : 0;
    if (text.size() <= most && width_of(text) <= room) return std::u16string(text);
    const std::u16string_view head = text.substr(0, most);
    std::size_t lo = 0, hi = head.size();  // the start of lo characters fits; of hi+1 does not
    std::u16string trial;
    while (lo < hi) {
        // Rounded up so that lo = mid always advances: with lo 3 and hi 4, rounding down would try
        // 3 forever.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        trial.assign(head.substr(0, mid));
        trial += u'\u2026';
        if (width_of(trial) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::u16string out(head.substr(0, lo));
    // A cut just after a high surrogate would leave half a character, so that half goes too.
    if (!out.empty() && out.back() >= 0xD800 && out.back() < 0xDC00) out.pop_back();
    // The halving never measures a start of length 0, so the ellipsis alone is checked here.
    if (out.empty() && width_of(u"\u2026") > room) return std::u16string();
    return out + u'\u2026';
}
