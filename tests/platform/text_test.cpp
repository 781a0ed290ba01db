/*
 * Checks the conversions between UTF-16, UTF-8 and code page 1252, the number parsers, the
 * formatters, the copy into a host's buffer and lower-casing. The parsers are checked for the
 * value and for the number of units they consume, since a caller needs that count to go on reading
 * after the number. One test compares the double parser with strtod bit by bit, and another runs
 * parser and formatters under a decimal-comma locale.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using platform::cp1252_to_utf16;
using platform::utf16_to_cp1252;
using platform::utf16_to_utf8;
using platform::utf8_to_utf16;

// The inputs include UTF-16 that is not well formed, because such text must come back unchanged
// too and not as a replacement character.
TEST(Text, Utf8RoundTrip) {
    const std::u16string cases[] = {
        u"",
        u"caf\u00e9 \u20ac",
        u"\U0001F3B9 keys",                          // surrogate pair
        std::u16string(1, char16_t(0xD800)) + u"x",  // lone high surrogate survives
        std::u16string(1, char16_t(0xDC00)),         // lone low surrogate
        std::u16string(u"a\0b", 3),                  // embedded NUL
    };
    for (const auto& text : cases) EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text)), text);
}

TEST(Text, Utf8Encoding) {
    EXPECT_EQ(utf16_to_utf8(u"\u00e9"), "\xC3\xA9");
    EXPECT_EQ(utf16_to_utf8(u"\u20ac"), "\xE2\x82\xAC");
    EXPECT_EQ(utf16_to_utf8(u"\U0001F3B9"), "\xF0\x9F\x8E\xB9");
}

TEST(Text, InvalidUtf8BecomesReplacement) {
    struct Case {
        const char* bytes;
        std::u16string expected;
    };
    // One U+FFFD stands for a lead byte together with the continuation bytes taken with it, so E0
    // 80 AF gives one. C0 is not accepted as a lead, so the AF after it counts as a stray byte of
    // its own and the pair gives two.
    const Case cases[] = {
        {"\x80", u"\uFFFD"},    // stray continuation
        {"a\xC3", u"a\uFFFD"},  // truncated at the end
        {"\xC3"
         "a",
         u"\uFFFD"
         "a"},                            // broken sequence: next byte read afresh
        {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong lead refused
        {"\xE0\x80\xAF", u"\uFFFD"},      // overlong three-byte form
        {"\xF4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
        {"\xFF", u"\uFFFD"},
        {"\xE2\x82", u"\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.bytes), c.expected) << c.bytes;
}

TEST(Text, Cp1252) {
    // Every byte maps to a unit and back again, including the five undefined ones.
    std::string all;
    // Counting starts at 1, so the NUL byte is not part of this round trip.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(utf16_to_cp1252(cp1252_to_utf16(all)), all);

    EXPECT_EQ(cp1252_to_utf16("\x80\x99\xE9"), u"\u20AC\u2122\u00E9");
    EXPECT_EQ(utf16_to_cp1252(u"\u20AC\u0152\u00FF"), "\x80\x8C\xFF");
    // Units without a 1252 form become '?', one byte per unit.
    EXPECT_EQ(utf16_to_cp1252(u"a\u4E2D\U0001F3B9"), "a???");
    EXPECT_EQ(platform::ansi_to_utf16("\x80"), u"\u20AC");
}

TEST(Text, ParseDouble) {
    struct Case {
        std::u16string text;
        double value;
        std::size_t consumed;
    };
    // The consumed count includes leading white space: two spaces and "-2.25" make 7. It is 0 when
    // no number was read. An unfinished exponent is given back, so "1e+" consumes just the 1. In
    // the hexadecimal form p is a power of two, so "-0X1p3" is -(1 * 8). For the long texts, 60
    // spaces and 5 characters make 65.
    const Case cases[] = {
        {u"1.5", 1.5, 3}, {u"  -2.25xyz", -2.25, 7}, {u"\t+3e2", 300.0, 5}, {u"abc", 0.0, 0}, {u"", 0.0, 0},
        {u"1,5", 1.0, 1}, {u".5", 0.5, 2},           {u"7\u00e9", 7.0, 1},  {u"-", 0.0, 0},
        // Texts around and beyond the length parsed without a heap copy.
        {std::u16string(60, u' ') + u"-1.25", -1.25, 65},
        {std::u16string(63, u'0'), 0.0, 63},
        {std::u16string(64, u'0') + u"1e1", 10.0, 67},
        {u"0." + std::u16string(300, u'0') + u"5", 5e-301, 303},
        // Forms the C parser reads beyond plain decimals, and values out of range.
        {u"0x1A", 26.0, 4}, {u"-0X1p3", -8.0, 6}, {u"1e-400", 0.0, 6}, {u"4.9e-324", 4.9e-324, 8},
        {u"1e5", 1e5, 3}, {u"1e+", 1.0, 1}, {u".", 0.0, 0}, {u"-.5e1", -5.0, 5}, {u"007.50", 7.5, 6},
    };
    for (const auto& c : cases) {
        // 99 is no expected count, so a parser that fails to store its result is noticed.
        std::size_t consumed = 99;
        EXPECT_DOUBLE_EQ(platform::parse_double(c.text, &consumed), c.value);
        EXPECT_EQ(consumed, c.consumed);
    }
}

// Numbers as the project writer and the panels print them read back exactly as the C parser
// reads them, value and length.
TEST(Text, ParseDoubleAgreesWithTheCParser) {
    // The fixed seed repeats the same numbers on each run, so a failure can be reproduced.
    std::mt19937_64 random(1234);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-1074, 1023);
    const char* const formats[] = {"%.17g", "%g", "%.3f", "%.9e", "%.0f"};
    for (int i = 0; i < 3000; ++i) {
        // Scaling by a random power of two spreads the values over the whole range of double, down
        // to the subnormal numbers.
        const double x = std::ldexp(mantissa(random), exponent(random));
        for (const char* f : formats) {
            // The longest text comes from %.3f: values below 2^1023 have up to 308 digits before
            // the point, which fits with room to spare.
            char text[512];
            std::snprintf(text, sizeof text, f, x);
            const std::u16string wide(text, text + std::strlen(text));
            char* end = nullptr;
            const double expected = std::strtod(text, &end);
            std::size_t consumed = 0;
            const double got = platform::parse_double(wide, &consumed);
            ASSERT_EQ(consumed, static_cast<std::size_t>(end - text)) << text;
            // Comparing the bytes also tells -0.0 from 0.0, which == would treat as equal; a tiny
            // negative number printed with %.3f gives "-0.000".
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
        }
    }
    // A value too large for a double becomes infinity, while the 1e-400 in the table above becomes
    // zero.
    const double big = platform::parse_double(u"1e400");
    EXPECT_TRUE(std::isinf(big) && big > 0);
    EXPECT_TRUE(std::isinf(platform::parse_double(u"-inf")));
    EXPECT_TRUE(std::isnan(platform::parse_double(u"nan")));
}

TEST(Text, ParseLong) {
    struct Case {
        std::u16string text;
        int radix;
        long value;
        std::size_t consumed;
    };
    // Radix 0 takes the base from the prefix, so "0x1A" is 26. Radix 1 and 37 lie outside 2 to 36
    // and give 0 with nothing consumed. Trailing space is not counted: "  -17 " consumes 5 of its
    // 6 units.
    const Case cases[] = {
        {u"42", 10, 42, 2}, {u"  -17 ", 10, -17, 5}, {u"ff", 16, 255, 2}, {u"0x1A", 0, 26, 4},
        {u"z", 10, 0, 0},   {u"12", 1, 0, 0},        {u"12", 37, 0, 0},   {u"101", 2, 5, 3},
        {std::u16string(200, u' ') + u"+7", 10, 7, 202},
    };
    for (const auto& c : cases) {
        std::size_t consumed = 99;
        EXPECT_EQ(platform::parse_long(c.text, c.radix, &consumed), c.value) << c.radix;
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(Text, NumbersIgnoreProcessLocale) {
    // A host may switch the process to a decimal-comma locale; ours stay with '.'.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // A copy is needed because the next setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(platform::format("%.2f", 1.5), "1.50");
    // The %s argument is read as UTF-8, so its three bytes become the single unit U+20AC.
    EXPECT_EQ(platform::uformat("%g|%s", 0.25, "\xE2\x82\xAC"), u"0.25|\u20AC");
    EXPECT_DOUBLE_EQ(platform::parse_double(u"2.5"), 2.5);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) GTEST_LOG_(INFO) << "de_DE locale not installed; checked in the C locale only";
}

TEST(Text, FormatLongOutput) {
    const std::string long_text(1000, 'x');
    // The 1001 characters must come back whole, whatever size the formatter tries first.
    EXPECT_EQ(platform::format("%s!", long_text.c_str()), long_text + "!");
}

TEST(Text, HostBufferAlwaysTerminated) {
    struct Case {
        std::u16string text;
        std::size_t size;
        std::string expected;
    };
    // The size counts the terminator, so 8 leaves room for 7 characters of "Frequency", and 1
    // leaves room for none.
    const Case cases[] = {
        {u"Gain", 8, "Gain"},
        {u"Frequency", 8, "Frequen"},
        {u"abc", 4, "abc"},
        {u"abcd", 4, "abc"},
        {u"", 4, ""},
        {u"x", 1, ""},
        {u"\u20AC5", 8,
         "\x80"
         "5"},  // converted to the ANSI code page
    };
    for (const auto& c : cases) {
        char buffer[16];
        // The fill makes an overrun visible: the largest size used is 8, so buffer[c.size] stays
        // inside the 16 bytes and must still hold Z.
        std::memset(buffer, 'Z', sizeof buffer);
        platform::copy_to_host_buffer(c.text, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer";
    }
    char untouched = 'Q';
    // With size 0 there is no room even for the terminator, so nothing may be written.
    platform::copy_to_host_buffer(u"abc", &untouched, 0);
    EXPECT_EQ(untouched, 'Q');
    platform::copy_to_host_buffer(std::string_view("abc"), nullptr, 8);  // no crash
}

TEST(Text, ToLower) {
    // U+00D7 is the multiplication sign and has no lower case, although it sits among the accented
    // capitals. U+0100 does have one but lies above U+00FF and is left as it is.
    EXPECT_EQ(platform::to_lower(u"WAV.Mid \u00C9\u00D7\u00DE\u0100"), u"wav.mid \u00E9\u00D7\u00FE\u0100");
}
