// What a value readout shows of a text wider than its box: fewer decimals, then no unit, then
// "#" marks, never a number with its sign or leading digits cut.

#include "panel/fit_readout_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Every character 7 pixels wide.
int seven_per_character(std::u16string_view text) {
    return static_cast<int>(text.size()) * 7;
}

TEST(FitReadoutText, ANumberLosesDecimalsThenItsUnitNeverItsSignOrLeadingDigits) {
    struct Case {
        const char16_t* text;
        int characters;  // the box's room
        const char16_t* shown;
    } cases[] = {
        {u"-10.000", 7, u"-10.000"},                            // fits
        {u"-10.000", 4, u"-10"},                                // the case of a four-character readout
        {u"-10.000", 5, u"-10.0"},     {u"9.996", 4, u"10.0"},  // rounded, not cut
        {u"-0.004", 4, u"0.00"},       // no "-0.00" for a reading that rounds to zero
        {u"-12.34 dB", 6, u"-12 dB"},  // the unit stays while the number can shed decimals
        {u"-12.34 dB", 5, u"-12.3"},   // then goes
        {u"-12.34 dB", 3, u"-12"},     {u"-100.5", 3, u"###"},  // not even the whole part fits
        {u"Saw wave", 3, u"Saw wave"},                          // not a number: the box cuts it as any text
        {u"1e+06", 3, u"1e+06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " in "
                     << c.characters);
        EXPECT_EQ(fit_readout_text(c.text, c.characters * 7, seven_per_character), c.shown);
    }
}


TEST(FitWithEllipsis, TheLongestStartThatFitsWithAnEllipsisInWorkBoundedByTheRoom) {
    struct Case {
        std::u16string text;
        int room;
        std::u16string shown;
    } cases[] = {
        {u"Saw wave", 56, u"Saw wave"},           // fits
        {u"Saw wave", 35, u"Saw \u2026"},         // four characters and the ellipsis
        {u"Saw wave", 6, u""},                    // not even the ellipsis
        {u"Saw wave", 7, u"\u2026"},
        {u"ab\xD83D\xDE00" u"cd", 28, u"ab\u2026"},  // never half of a surrogate pair
        {u"", 0, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_with_ellipsis(c.text, c.room, seven_per_character), c.shown) << c.room;
    }
    // A megabyte of text in a box of 200 pixels: a few measurements of at most 200 characters.
    const std::u16string huge(1 << 20, u'x');
    int calls = 0;
    std::size_t longest = 0;
    const std::u16string shown = fit_with_ellipsis(huge, 200, [&](std::u16string_view t) {
        ++calls;
        longest = std::max(longest, t.size());
        return seven_per_character(t);
    });
    EXPECT_EQ(shown.size(), 28u);  // 27 characters and the ellipsis: 196 pixels
    EXPECT_LE(calls, 12);
    EXPECT_LE(longest, 201u);
}

}  // namespace
