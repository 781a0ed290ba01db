#pragma once
// The enum list: the one text format that every list-valued pin, parameter and widget uses
// for its choices.
//   Text form:  "a,b,c" (values 0,1,2), "low=5,high" (5,6); texts are trimmed of blanks,
//               an '=' other than as the first character gives the item an explicit value.
//   Range form: "range lo,hi" (the whole numbers lo..hi, texts "%d"); "range 3" is just 3.
// All reads are bounded by the text; nothing here allocates per item beyond the item's text.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Iterator.h"

struct enum_entry {
    int32_t index = -1;  // -1 when the iteration is done
    int32_t value = 0;
    std::u16string text;
};

class it_enum_list : public GenericIterator<enum_entry> {
public:
    explicit it_enum_list(std::u16string text);

    void First() override;
    void Next() override;
    bool IsDone() override { return current_.index == -1; }
    enum_entry* CurrentItem() override { return &current_; }

    // First, then Next until an entry with that value (index) is current. Not found: the
    // iterator is done and the current value is one past the last entry's value.
    bool SeekValue(int32_t value);
    bool SeekIndex(int32_t index);

    // Range form: |hi - lo| + 1 (also when lo > hi). Text form: 0 for "", else 1 + the commas
    // after the first character. (This is the count the value mappings scale by; a trailing
    // comma counts although it starts no entry.)
    int32_t Count() const;

    bool IsRange() const { return is_range_; }
    int32_t RangeLo() const { return lo_; }
    int32_t RangeHi() const { return hi_; }

private:
    void parse_item(std::u16string_view item);

    std::u16string text_;
    enum_entry current_;
    bool is_range_ = false;
    int32_t position_ = 0;  // text form: where the next item starts
    int32_t lo_ = 0;        // range form
    int32_t hi_ = 0;
    int64_t range_value_ = 0;  // range form: the current value without wrap-around
};

// Free functions on an enum-list text.
int32_t EnumListFirstValue(const std::u16string& list);
int32_t EnumListLastValue(const std::u16string& list);
bool EnumListsHaveSameValues(const std::u16string& a, const std::u16string& b);
std::u16string EnumValueToText(const std::u16string& list, int32_t value);
float EnumValueToNormalized(const std::u16string& list, int32_t value);
int32_t NormalizedToEnumValue(const std::u16string& list, float x);
