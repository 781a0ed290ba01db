/*
 * Walks a text that describes an enumeration, either as comma-separated names with optional
 * "=value" parts or as "range lo,hi", and offers lookups built on that walk. First places the
 * state one step before the start and lets Next produce the first entry, so both forms share one
 * stepping rule. The current item carries index, value and text, and an index of -1 marks the end.
 * Ranges are computed from their two ends where a walk could be long. The free functions each
 * build a temporary iterator over the list they are given.
 */
#include "engine/it_enum_list.h"

#include <climits>

#include "platform/Text.h"

namespace {

bool is_blank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string_view trimmed(std::u16string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Base-10 strtol on the text, limited to 32 bits.
int32_t read_int(std::u16string_view text) {
    // The limits matter where long is 64 bits wide: a plain cast would keep only the low bits of a
    // large number.
    const long v = platform::parse_long(text, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// One past `v` with 32-bit wrap-around (done iterations step past hi, which may be the
// largest int).
int32_t plus_one(int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u);
}

}  // namespace

it_enum_list::it_enum_list(std::u16string text) : text_(std::move(text)) {
    is_range_ = std::u16string_view(text_).substr(0, 5) == u"range";
    if (is_range_) {
        const std::u16string_view rest = std::u16string_view(text_).substr(5);
        lo_ = read_int(rest);
        const std::size_t comma = rest.find(u',');
        // Without a comma the range has a single value: "range 4" gives lo = hi = 4.
        hi_ = comma == std::u16string_view::npos ? lo_ : read_int(rest.substr(comma + 1));
    }
}

void it_enum_list::First() {
    if (is_range_) {
        // Taken in 64 bits because lo may be the smallest int, which has no 32-bit predecessor.
        range_value_ = int64_t{lo_} - 1;
        current_.value = static_cast<int32_t>(range_value_);
    } else {
        position_ = 0;
        current_.value = -1;
    }
    current_.index = -1;
    Next();
}

void it_enum_list::Next() {
    current_.index = plus_one(current_.index);
    if (is_range_) {
        // Counted in 64 bits so that a range ending at the largest int still ends.
        ++range_value_;
        current_.value = static_cast<int32_t>(static_cast<uint32_t>(range_value_));
        if (range_value_ > hi_) {
            current_.index = -1;
            current_.text.clear();
        } else {
            current_.text = platform::uformat("%d", current_.value);
        }
        return;
    }
    // An entry without its own value takes the previous one plus one, so "a,b=5,c" yields 0, 5, 6.
    // At the end this leaves the last value plus one in place.
    current_.value = plus_one(current_.value);
    const auto length = static_cast<int32_t>(text_.size());
    if (position_ >= length) {
        current_.index = -1;
        current_.text.clear();
        return;
    }
    const std::size_t comma = text_.find(u',', static_cast<std::size_t>(position_));
    const std::size_t end = comma == std::u16string::npos ? text_.size() : comma;
    parse_item(std::u16string_view(text_).substr(static_cast<std::size_t>(position_), end - position_));
    // Steps over the comma. After the last entry this is length + 1, which the end test above also
    // accepts.
    position_ = static_cast<int32_t>(end) + 1;
}

void it_enum_list::parse_item(std::u16string_view item) {
    const std::size_t equals = item.find(u'=');
    // An item that starts with "=" has no name before it, so it is kept whole as text and takes
    // the running value.
    if (equals != std::u16string_view::npos && equals > 0) {
        current_.value = read_int(item.substr(equals + 1));
        item = item.substr(0, equals);
    }
    current_.text.assign(trimmed(item));
}

// In a name list the first entry with the value wins when several share it. A failed search leaves
// the iterator in its finished state.
bool it_enum_list::SeekValue(int32_t value) {
    if (is_range_) {
        // Arithmetic instead of a walk: a hostile "range 0,2000000000" must not take seconds.
        // The outcome is the walk's: found at value - lo, or done with hi + 1.
        First();
        // An entry whose index does not fit 32 bits (only in the widest ranges) is not found.
        if (IsDone() || value < lo_ || value > hi_ || int64_t{value} - lo_ > INT32_MAX) {
            current_.index = -1;
            range_value_ = int64_t{hi_} + 1;
            current_.value = plus_one(hi_);
            current_.text.clear();
            return false;
        }
        current_.index = static_cast<int32_t>(int64_t{value} - lo_);
        current_.value = value;
        // Next counts from range_value_, so it must move along with the item: after seeking 13 in
        // "range 10,20" (index 3), Next gives 14.
        range_value_ = value;
        current_.text = platform::uformat("%d", value);
        return true;
    }
    for (First(); !IsDone(); Next()) {
        if (current_.value == value) return true;
    }
    return false;
}

bool it_enum_list::SeekIndex(int32_t index) {
    if (is_range_) {
        First();
        // The distance is taken in 64 bits, since hi - lo of a wide range overflows an int.
        if (IsDone() || index < 0 || int64_t{index} > int64_t{hi_} - lo_) {
            current_.index = -1;
            range_value_ = int64_t{hi_} + 1;
            current_.value = plus_one(hi_);
            current_.text.clear();
            return false;
        }
        current_.index = index;
        range_value_ = int64_t{lo_} + index;
        current_.value = static_cast<int32_t>(range_value_);
        current_.text = platform::uformat("%d", current_.value);
        return true;
    }
    for (First(); !IsDone(); Next()) {
        if (current_.index == index) return true;
    }
    return false;
}

int32_t it_enum_list::Count() const {
    if (is_range_) {
        const int64_t span = int64_t{hi_} - lo_;
        const int64_t count = (span < 0 ? -span : span) + 1;
        // The full 32-bit range has 2^32 entries, more than the result can hold, so the count
        // stops at the largest int.
        return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    }
    if (text_.empty()) return 0;
    int32_t commas = 0;
    for (std::size_t i = 1; i < text_.size(); ++i) {
        if (text_[i] == u',') ++commas;
    }
    return commas + 1;
}

int32_t EnumListFirstValue(const std::u16string& list) {
    it_enum_list it(list);
    it.First();
    return it.IsDone() ? 0 : it.CurrentItem()->value;
}

// Last in list order, not the largest: "a=9,b=2" answers 2. An empty name list answers 0.
int32_t EnumListLastValue(const std::u16string& list) {
    it_enum_list it(list);
    if (it.IsRange()) return it.RangeHi();
    int32_t last = 0;
    for (it.First(); !it.IsDone(); it.Next()) last = it.CurrentItem()->value;
    return last;
}

bool EnumListsHaveSameValues(const std::u16string& a, const std::u16string& b) {
    it_enum_list ia(a);
    it_enum_list ib(b);
    // Two ranges compare by their ends (the same walk, without walking a huge range).
    if (ia.IsRange() && ib.IsRange()) {
        const bool empty_a = ia.RangeLo() > ia.RangeHi();
        const bool empty_b = ib.RangeLo() > ib.RangeHi();
        if (empty_a || empty_b) return empty_a == empty_b;
        return ia.RangeLo() == ib.RangeLo() && ia.RangeHi() == ib.RangeHi();
    }
    ia.First();
    ib.First();
    // Only values are compared, in order, so "a,b,c" matches "range 0,2". A long range against a
    // name list stops when the shorter side ends.
    while (!ia.IsDone() && !ib.IsDone()) {
        if (ia.CurrentItem()->value != ib.CurrentItem()->value) return false;
        ia.Next();
        ib.Next();
    }
    return ia.IsDone() && ib.IsDone();
}

std::u16string EnumValueToText(const std::u16string& list, int32_t value) {
    it_enum_list it(list);
    // A range formats the number without checking it against the ends; a name list answers empty
    // text for an unknown value.
    if (it.IsRange()) return platform::uformat("%d", value);
    return it.SeekValue(value) ? it.CurrentItem()->text : std::u16string();
}

float EnumValueToNormalized(const std::u16string& list, int32_t value) {
    it_enum_list it(list);
    const int32_t n = it.Count();
    // Fewer than two entries would make the divisor below zero or negative. An unknown value
    // answers 0, just as the first entry does.
    if (n < 2 || !it.SeekValue(value)) return 0.0f;
    return static_cast<float>(it.CurrentItem()->index) / static_cast<float>(n - 1);
}

int32_t NormalizedToEnumValue(const std::u16string& list, float x) {
    it_enum_list it(list);
    const int32_t n = it.Count();
    if (n == 0) return 0;
    // Scales by n, not n - 1, to give each entry an equal share: with 4 entries, 0.25 up to 0.5
    // picks index 1. An index 1 normalized to 1/3 comes back as 1.33, cut to 1.
    const float product = static_cast<float>(n) * x;
    // Negative positions and NaN find no entry (the failed search's value is answered);
    // positions past the end take the last index.
    int32_t index = -1;
    if (product >= 0.0f) {
        // Compared as floats before the cast, because converting a float too large for an int is
        // undefined.
        index = product >= static_cast<float>(n - 1) ? n - 1 : static_cast<int32_t>(product);
    }
    it.SeekIndex(index);
    return it.CurrentItem()->value;
}
