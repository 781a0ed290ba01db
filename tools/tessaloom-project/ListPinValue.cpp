/*
 * Turns the text given for a list pin, an item's name or its number, into the item's value as
 * decimal text. ListOfPin supplies the item list, and an empty list means the items cannot be
 * checked here. ListPinValue matches the text against that list and throws a DescriptionError with
 * the caller's path when nothing fits, using ListItemsText to spell out the choices.
 */
#include "tools/tessaloom-project/ListPinValue.h"

#include <algorithm>
#include <cstdint>

#include "engine/it_enum_list.h"
#include "platform/Text.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace {

std::u16string Trimmed(const std::u16string& text) {
    const std::size_t first = text.find_first_not_of(u" \t");
    if (first == std::u16string::npos) return {};
    const std::size_t last = text.find_last_not_of(u" \t");
    return text.substr(first, last - first + 1);
}

// Folds A to Z alone, so names that differ in the case of other letters, such as accented ones, do
// not match.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A whole number (an optional '-' and digits), within int32.
bool WholeNumber(const std::u16string& text, int32_t& out) {
    std::size_t used = 0;
    const long v = platform::parse_long(text, 10, &used);
    // The parse must use up the whole text, so "3x" is refused instead of being read as 3.
    if (text.empty() || used != text.size() || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

std::u16string NumberText(int32_t v) { return platform::utf8_to_utf16(std::to_string(v)); }

}  // namespace

std::u16string ListOfPin(const Module_Info& type, const InterfaceObject& pin) {
    const bool soundfont = type.GetId() == u"Soundfont Player" || type.GetId() == u"Soundfont Oscillator";
    // An empty list makes ListPinValue take a number unchecked and refuse names for these two
    // pins.
    if (soundfont && (pin.GetName() == u"Bank" || pin.GetName() == u"Patch")) return {};
    return pin.GetMetadata();
}

std::string ListItemsText(const std::u16string& list, int limit) {
    it_enum_list items(list);
    if (items.IsRange()) {
        const int32_t lo = std::min(items.RangeLo(), items.RangeHi());
        const int32_t hi = std::max(items.RangeLo(), items.RangeHi());
        return "the numbers " + std::to_string(lo) + " to " + std::to_string(hi);
    }
    std::string text;
    int shown = 0;
    for (items.First(); !items.IsDone(); items.Next()) {
        // Tested before an item is added, so the dots appear only when at least one more item
        // follows.
        if (shown == limit) return text + ", ...";
        const enum_entry* e = items.CurrentItem();
        text += (shown++ == 0 ? "" : ", ") + std::string("\"") + platform::utf16_to_utf8(e->text) + "\" (" +
                std::to_string(e->value) + ")";
    }
    return text.empty() ? "no items" : text;
}

std::u16string ListPinValue(const std::u16string& list, const std::u16string& text, const std::string& what,
                            const std::string& path) {
    const std::u16string given = Trimmed(text);
    // Empty or blank text is handed back untouched, not treated as an error.
    if (given.empty()) return text;
    int32_t number = 0;
    const bool is_number = WholeNumber(given, number);
    if (Trimmed(list).empty()) {
        if (is_number) return NumberText(number);
        throw DescriptionError(path, what + ": \"" + platform::utf16_to_utf8(text) +
                                         "\" is not an item number (the pin's items are known only when the "
                                         "project runs)");
    }
    // With an item named "2" whose value is 0, the text "2" gives "0". Where two items share a
    // name, the first one wins.
    it_enum_list items(list);
    // A name first (an item may be named by a number of another item), then a value.
    for (items.First(); !items.IsDone(); items.Next())
        if (SameIgnoringCase(Trimmed(items.CurrentItem()->text), given)) return NumberText(items.CurrentItem()->value);
    if (is_number && items.SeekValue(number)) return NumberText(number);
    throw DescriptionError(path, what + ": \"" + platform::utf16_to_utf8(text) +
                                     "\" is not one of its items; give an item's name or number: " +
                                     ListItemsText(list));
}
