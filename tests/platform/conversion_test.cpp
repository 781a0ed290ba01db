/*
 * Pins down exact results of text, number, path and buffer conversions, including what happens at
 * their limits. The tests mainly run local tables of inputs and expected values through a loop, so
 * a new edge case is usually one more row. They pass no data to each other; the exception to plain
 * input and output is the message box recorder, whose state outlives a call and which the lookup
 * test therefore clears and switches itself. The file checks look under /proc and so need a Linux
 * system.
 */
#include "platform/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/MessageBox.h"

TEST(FourCC, PackAndUnpack) {
    struct Case {
        const char* text;
        uint32_t code;
    };
    // The first character lands in the top byte: 's' is 0x73, giving 0x73657470 for "setp". The
    // row with "\x80" splits its literal because A, B and C are hex digits and would otherwise be
    // read as part of the escape.
    const Case narrow[] = {
        {"setp", 0x73657470u},
        {"ppc", 0x70706300u},  // the NUL is the fourth byte
        {"mbox", 0x6D626F78u},
        {"\x80"
         "ABC",
         0x80414243u},        // a sign-extended top byte still lands in bits 24..31
        {"ab", 0x61620000u},  // reading stops at the NUL
    };
    for (const auto& c : narrow) EXPECT_EQ(static_cast<uint32_t>(MakeFourCC(c.text)), c.code) << c.text;
    // Bytes of 0x80 and above borrow from the byte above them.
    EXPECT_EQ(static_cast<uint32_t>(MakeFourCC("a\x80\x00\x00")), 0x61000000u - 0x800000u);
    // As a signed char 0xFF is -1, so at bits 8..15 it contributes -0x100: 0x61620000 - 0x100 +
    // 0x63 = 0x6161FF63, which is the expected value. Summing the bytes as unsigned would give
    // 0x6162FF63 and change existing codes.
    EXPECT_EQ(static_cast<uint32_t>(MakeFourCC("ab\xFF"
                                               "c")),
              0x6162FF63u - 0x10000u);
    EXPECT_EQ(MakeFourCC(""), 0);

    struct WideCase {
        std::u16string text;
        uint32_t code;
    };
    // Unlike the narrow version, short text is padded with spaces (0x20) rather than zeros, so
    // even empty text gives a nonzero code.
    const WideCase wide[] = {
        {u"abc", 0x61626320u},
        {u"setp", 0x73657470u},
        {u"", 0x20202020u},
        {u"setpX", 0x73657470u},  // only four units count
    };
    for (const auto& c : wide) EXPECT_EQ(static_cast<uint32_t>(TextToFourCC(c.text)), c.code);

    // Zero bytes at the end produce no characters, so the text can be shorter than four units.
    EXPECT_EQ(FourCCToText(0x41420000), u"AB");
    EXPECT_EQ(FourCCToText(0x73657470), u"setp");
    EXPECT_EQ(FourCCToText(0), u"");
    EXPECT_EQ(FourCCToText(static_cast<int32_t>(0x80414243u)), u"\u20ACABC");  // ANSI byte 0x80
    EXPECT_EQ(FourCCToText(TextToFourCC(u"refr")), u"refr");
}

TEST(IntegerHelpers, BitsSamplesSwapTiny) {
    // The cases share this word and depend on their order: 5 becomes 7 when bit 0x2 is set, then 2
    // when 0x5 is cleared. The answer tells whether the bits already had the requested state, not
    // whether something changed.
    int32_t word = 0x5;
    EXPECT_TRUE(SetOrClearBits(word, 0x1, true));  // already set: unchanged
    EXPECT_FALSE(SetOrClearBits(word, 0x2, true));
    EXPECT_EQ(word, 0x7);
    EXPECT_FALSE(SetOrClearBits(word, 0x5, false));
    EXPECT_EQ(word, 0x2);
    EXPECT_TRUE(SetOrClearBits(word, 0x8, false));

    struct Case {
        int32_t ms, rate, samples;
    };
    // Fractions are dropped: 1 ms at 44100 is 44.1 samples and gives 44. In the last row the
    // product 1.92e12 needs more than 32 bits, though the result after dividing by 1000 still
    // fits.
    const Case cases[] = {{1500, 44100, 66150},
                          {0, 48000, 0},
                          {999, 1000, 999},
                          {1, 44100, 44},
                          {40000000, 48000, 1920000000}};  // 11 hours: no overflow
    for (const auto& c : cases) EXPECT_EQ(MillisecondsToSamples(c.ms, c.rate), c.samples) << c.ms;

    int32_t words[2] = {0x01020304, static_cast<int32_t>(0xA0B0C0D0u)};
    SwapInt32Array(words, 2);
    EXPECT_EQ(words[0], 0x04030201);
    EXPECT_EQ(static_cast<uint32_t>(words[1]), 0xD0C0B0A0u);

    const float smallest = std::numeric_limits<float>::denorm_min();
    struct Tiny {
        float x;
        bool tiny;
    };
    // Tiny means nonzero but below the smallest normal float, about 1.18e-38. Both zeros and that
    // smallest normal value itself are therefore excluded, while 1e-39 counts.
    const Tiny tiny[] = {
        {0.0f, false},  {-0.0f, false}, {smallest, true}, {-smallest, true},
        {1e-39f, true}, {1.0f, false},  {1e-30f, false},  {std::numeric_limits<float>::min(), false}};
    for (const auto& t : tiny) EXPECT_EQ(IsTinyFloat(t.x), t.tiny) << t.x;
}

TEST(NumberText, ParseAndFormat) {
    // Leading blanks are skipped and parsing stops at the first character that doesn't fit; text
    // with no number at all gives 0.
    EXPECT_DOUBLE_EQ(TextToDouble(u"  2.5dB"), 2.5);
    EXPECT_FLOAT_EQ(WStringToFloat(u"x"), 0.0f);
    EXPECT_EQ(TextToInt(u"-12", 10), -12);
    EXPECT_EQ(TextToInt(u"7f", 16), 127);
    EXPECT_EQ(WStringToInt(u"99999999999", 10), INT32_MAX);  // 32-bit saturation
    EXPECT_EQ(TextToInt(u"-99999999999", 10), INT32_MIN);
    EXPECT_EQ(IntToText(-42), u"-42");

    struct Trim {
        double value;
        std::u16string text;
    };
    // Zeros are trimmed only after the decimal point, so 100 keeps its own. 1e-7 is lost in
    // rounding before trimming and leaves a bare "0".
    const Trim trims[] = {{1.5, u"1.5"},       {2.0, u"2"},     {0.0, u"0"}, {0.25, u"0.25"},
                          {-3.125, u"-3.125"}, {100.0, u"100"}, {1e-7, u"0"}};
    for (const auto& t : trims) EXPECT_EQ(DoubleToTrimmedText(t.value), t.text) << t.value;

    struct Fixed {
        float x;
        int decimals;
        std::u16string text;
    };
    // With -1 the decimals follow the magnitude: 0.05 gets four, 5 two, 50 one and 500 none. The
    // limits 10 and 100 still belong to the lower band, hence "10.00" and "100.0". A negative
    // value that rounds to zero loses its minus sign.
    const Fixed fixed[] = {
        {0.0f, -1, u"0.0"},    {0.05f, -1, u"0.0500"},  {5.0f, -1, u"5.00"},   {50.0f, -1, u"50.0"},
        {500.0f, -1, u"500"},  {-0.001f, 2, u"0.00"},   {-0.0f, -1, u"0.0"},   {0.1f, -1, u"0.10"},
        {10.0f, -1, u"10.00"}, {100.0f, -1, u"100.0"},  {-5.0f, -1, u"-5.00"}, {-1.0f, 0, u"-1"},
        {-0.4f, 0, u"0"},      {3.14159f, 3, u"3.142"},
    };
    for (const auto& f : fixed) EXPECT_EQ(FloatToText(f.x, f.decimals), f.text) << f.x << " " << f.decimals;
}

TEST(StoredPaths, PiecesOfWindowsNames) {
    struct Case {
        std::u16string path, file_name, stripped, extension;
    };
    // Only a backslash separates the file name, yet a forward slash still ends the search for an
    // extension: "a/b.c/d" is one whole name without an extension. Just the last dot counts, and a
    // trailing dot is stripped although the extension is empty.
    const Case cases[] = {
        {u"D:\\X.WAV", u"X.WAV", u"D:\\X", u"wav"},
        {u"a\\b.c\\d", u"d", u"a\\b.c\\d", u""},  // the dot belongs to a folder
        {u".ini", u".ini", u".ini", u""},         // the first character is not examined
        {u"a/b.c/d", u"a/b.c/d", u"a/b.c/d", u""},
        {u"x.tar.GZ", u"x.tar.GZ", u"x.tar", u"gz"},
        {u"", u"", u"", u""},
        {u"dir\\", u"", u"dir\\", u""},
        {u"a.", u"a.", u"a", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameOfPath(c.path), c.file_name);
        EXPECT_EQ(StripFileExtension(c.path), c.stripped);
        EXPECT_EQ(LowerCaseFileExtension(c.path), c.extension);
    }
    std::u16string name, folder, extension;
    SplitPath(u"C:\\Synth\\Kick.Wav", name, folder, extension);
    EXPECT_EQ(name, u"Kick");
    // The folder keeps its trailing backslash, so the name can be appended directly.
    EXPECT_EQ(folder, u"C:\\Synth\\");
    EXPECT_EQ(extension, u"wav");

    struct Join {
        std::u16string a, b, joined;
    };
    // One leading backslash of the second part is absorbed by the join; a second one survives, as
    // the last row shows.
    const Join joins[] = {{u"", u"\\x", u"x"},
                          {u"D:\\a\\", u"b", u"D:\\a\\b"},
                          {u"D:\\a", u"b", u"D:\\a\\b"},
                          {u"a", u"\\\\b", u"a\\\\b"}};
    for (const auto& j : joins) EXPECT_EQ(JoinPath(j.a, j.b), j.joined);

    EXPECT_FALSE(FileExists(u""));
    EXPECT_FALSE(FileExists(u"/no/such/file"));
    EXPECT_TRUE(FileExists(u"/proc/self/exe"));
    EXPECT_TRUE(FileExists(u"\\proc\\self\\exe"));  // stored names use backslashes
    EXPECT_FALSE(FileExists(u"/proc/self"));        // a folder is no file
}

TEST(HostBuffers, AlwaysEndInNul) {
    // TextToAnsiBuffer: {text, size, expected contents, answer}
    struct Case {
        std::u16string text;
        int size;
        std::string contents;
        int answer;
    };
    const std::u16string forty(40, u'x');
    // The answer counts the bytes including the NUL, so "Gain" gives 5. It is 0 when the text was
    // cut, even though the buffer then holds a usable prefix, and also 0 for empty text.
    const Case cases[] = {
        {forty, 32, std::string(31, 'x'), 0},
        {u"Gain", 32, "Gain", 5},
        {u"", 8, "", 0},
        {u"abcd", 4, "abc", 0},
        {u"abc", 4, "abc", 4},
        {u"\u20AC", 4, "\x80", 2},
    };
    for (const auto& c : cases) {
        char buffer[64];
        // Filling with 'Z' makes stray writes visible: the byte just past the given size must
        // still be 'Z' afterwards.
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(TextToAnsiBuffer(c.text, buffer, c.size), c.answer);
        EXPECT_EQ(std::string(buffer), c.contents);
        EXPECT_EQ(buffer[c.size], 'Z');
        std::memset(buffer, 'Z', sizeof buffer);
        TextToCp1252Buffer(c.text, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.contents);
    }
    char untouched = 'Q';
    EXPECT_EQ(TextToAnsiBuffer(u"abc", &untouched, 0), 0);
    EXPECT_EQ(untouched, 'Q');

    char16_t wide[4];
    std::fill(std::begin(wide), std::end(wide), u'Z');
    CopyTextToBuffer(u"abcdef", wide, 4);  // cut, and still terminated
    EXPECT_EQ(std::u16string(wide), u"abc");
    CopyTextToBuffer(u"ab", wide, 4);
    EXPECT_EQ(std::u16string(wide), u"ab");
    CopyTextToBuffer(u"ab", wide, 0);

    EXPECT_EQ(Cp1252ToText("caf\xE9\x80"), u"caf\u00E9\u20AC");
    // The explicit length matters, since building the string from the literal alone would stop at
    // the embedded NUL.
    EXPECT_EQ(AnsiToWString(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    // A character without a place in the code page becomes a question mark.
    EXPECT_EQ(TextToAnsiString(u"\u00E9\u4E2D"), "\xE9?");
    EXPECT_EQ(StdWStringFromCString(CStringFromStdWString(std::u16string(u"a\0b", 3))).size(), 3u);
}

TEST(NamedValues, LookupShowsMessageForUnknownNames) {
    platform::set_message_box_echo(false);
    platform::clear_message_boxes();
    const named_value_entry table[] = {{u"Off", 0}, {u"On", 1}, {u"on", 7}};
    struct Case {
        std::u16string name;
        const named_value_entry* table;
        int count;
        int32_t value;
        bool message;
    };
    // The fallback -9 is not a table value, so it can't be mistaken for a hit. An empty name
    // returns it silently; a message appears only for a nonempty name that isn't found.
    const Case cases[] = {
        {u"On", table, 3, 1, false}, {u"on", table, 3, 7, false},  // exact, case-sensitive
        {u"", table, 3, -9, false},  {u"Maybe", table, 3, -9, true},
        {u"On", table, 0, -9, true}, {u"On", nullptr, 0, -9, true},
    };
    for (const auto& c : cases) {
        platform::clear_message_boxes();
        EXPECT_EQ(LookupNamedValue(c.name, c.table, c.count, -9, u"Unknown name"), c.value);
        const auto boxes = platform::recorded_message_boxes();
        // ASSERT rather than EXPECT, because boxes[0] is read below and must exist.
        ASSERT_EQ(boxes.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(boxes[0].text, u"Unknown name");
            EXPECT_EQ(boxes[0].flags, platform::MB_ICONERROR);
        }
    }
    platform::set_message_box_echo(true);
}

TEST(DefaultTextParsers, OnePerType) {
    std::u16string s;
    ParseStringFromText(u"hello", &s);
    EXPECT_EQ(s, u"hello");
    ParseStringFromText(nullptr, &s);
    EXPECT_EQ(s, u"");
    // The targets start with values other than the expected ones, so a parser that wrote nothing
    // would fail.
    float f = 1;
    ParseFloatFromText(u"0.5", &f);
    EXPECT_FLOAT_EQ(f, 0.5f);
    double d = 1;
    ParseDoubleFromText(u" -1e3", &d);
    EXPECT_DOUBLE_EQ(d, -1000.0);
    int32_t i = 1;
    ParseIntFromText(u"12.7", &i);
    EXPECT_EQ(i, 12);
    struct Bool {
        const char16_t* text;
        bool value;
    };
    // The text is read as a number and nonzero means true, which is why the word "true" gives
    // false.
    const Bool bools[] = {{u"1", true}, {u"0", false}, {u"-3", true}, {u"true", false}, {u"", false}};
    for (const auto& b : bools) {
        bool v = !b.value;
        ParseBoolFromText(b.text, &v);
        EXPECT_EQ(v, b.value);
    }
    int blob = 42;
    // The blob parser leaves its target alone, so the old 42 remains.
    ParseBlobFromText(u"abc", &blob);
    EXPECT_EQ(blob, 42);
    // The codes are compared with literal numbers so that renumbering them is noticed; the two
    // text types share code 1.
    EXPECT_EQ(DatatypeCodeText(), 1);
    EXPECT_EQ(DatatypeCodeMetaText(), 1);
    EXPECT_EQ(DatatypeCodeBool(), 4);
    EXPECT_EQ(DatatypeCodeFloat(), 6);
    EXPECT_EQ(DatatypeCodeInt(), 8);
    EXPECT_EQ(DatatypeCodeBlob(), 10);
}
