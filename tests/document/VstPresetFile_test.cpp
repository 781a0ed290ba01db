/*
 * Pins down the byte layout of program and bank files and the rules for accepting them. Build
 * turns an id, version, count, name and chunk into bytes, and Parse reverses that or refuses with
 * an error text. The layout tests check fixed offsets in the built bytes, so that a matching
 * mistake in both directions is still caught. The refusal tests damage files made by Build, one
 * aspect at a time.
 */
#include "document/VstPresetFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/conversion.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads four bytes with no bounds check, so the caller must make sure that offset + 4 lies within
// the file.
std::uint32_t Word(const Bytes& b, std::size_t offset) {
    return VstPresetFile::ReadBigEndian(b.data() + offset);
}

}  // namespace

TEST(VstPresetFileLayout, PresetHeaderMatchesFxp) {
    const Bytes chunk = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    const Bytes f = VstPresetFile::Build(true, MakeFourCC("TLtt"), 3, 128, u"Lead", chunk);
    // The chunk size sits at offset 56 and takes four bytes, so the chunk starts at 60 and the
    // file has 65 bytes.
    ASSERT_EQ(f.size(), 60u + chunk.size());
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "CcnK");
    EXPECT_EQ(Word(f, 4), 0u);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "FPCh");
    EXPECT_EQ(Word(f, 12), 1u);
    EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 20), "TLtt");
    EXPECT_EQ(Word(f, 20), 3u);
    EXPECT_EQ(Word(f, 24), 1u);  // a preset always holds one program
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 28)), "Lead");
    // The name field runs from 28 to 55; what "Lead" leaves over must be zero, not leftover
    // memory.
    for (std::size_t i = 28 + 4; i < 56; ++i) EXPECT_EQ(f[i], 0) << i;
    EXPECT_EQ(Word(f, 56), chunk.size());
    EXPECT_EQ(Bytes(f.begin() + 60, f.end()), chunk);
}

TEST(VstPresetFileLayout, BankHeaderMatchesFxb) {
    const Bytes chunk(300, 0x5A);
    const Bytes f = VstPresetFile::Build(false, MakeFourCC("TLtt"), 0, 128, u"ignored", chunk);
    ASSERT_EQ(f.size(), 160u + chunk.size());
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "FBCh");
    EXPECT_EQ(Word(f, 24), 128u);
    // The space between the program count and the chunk size is zero, which also shows that the
    // name passed in is not written to a bank.
    for (std::size_t i = 28; i < 156; ++i) EXPECT_EQ(f[i], 0) << i;
    EXPECT_EQ(Word(f, 156), 300u);
    EXPECT_EQ(Bytes(f.begin() + 160, f.end()), chunk);
}

TEST(VstPresetFileLayout, ProgramNameIsCutTo19Bytes) {
    // 25 letters go in and 19 come out, A to S. The empty chunk also makes this a file of just the
    // 60 header bytes, which must still parse.
    const Bytes f = VstPresetFile::Build(true, 0, 0, 1, u"ABCDEFGHIJKLMNOPQRSTUVWXY", {});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 28)), "ABCDEFGHIJKLMNOPQRS");
    VstPresetFile::Contents c;
    ASSERT_TRUE(VstPresetFile::Parse(f, true, c, nullptr));
    EXPECT_EQ(c.program_name, u"ABCDEFGHIJKLMNOPQRS");
    EXPECT_TRUE(c.chunk.empty());
}

TEST(VstPresetFileLayout, WrittenFilesReadBack) {
    const Bytes chunk = {1, 2, 3, 4, 5, 6, 7};
    for (bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "fxp" : "fxb");
        // The accented letter checks that the name survives conversion to bytes and back, not just
        // plain ASCII.
        const Bytes f = VstPresetFile::Build(preset, MakeFourCC("Abcd"), 7, 64, u"Caf\u00e9", chunk);
        VstPresetFile::Contents c;
        std::u16string error;
        ASSERT_TRUE(VstPresetFile::Parse(f, preset, c, &error)) << std::string(error.begin(), error.end());
        EXPECT_EQ(c.fx_id, MakeFourCC("Abcd"));
        EXPECT_EQ(c.fx_version, 7);
        EXPECT_EQ(c.program_count, preset ? 1 : 64);
        EXPECT_EQ(c.program_name, preset ? u"Caf\u00e9" : u"");
        EXPECT_EQ(Bytes(c.chunk.begin(), c.chunk.end()), chunk);
    }
}

TEST(VstPresetFileParse, DamagedAndForeignFilesAreRefused) {
    const Bytes fxp = VstPresetFile::Build(true, 1, 0, 1, u"x", Bytes(10, 1));
    const Bytes fxb = VstPresetFile::Build(false, 1, 0, 128, u"", Bytes(10, 1));
    // Takes the bytes by value, so patching one case leaves the shared source file intact for the
    // others.
    auto with_word = [](Bytes b, std::size_t offset, std::uint32_t value) {
        VstPresetFile::WriteBigEndian(b.data() + offset, value);
        return b;
    };
    // Lengths 59 and 159 are one byte short of the two headers. A size of 0x80000000 is negative
    // as a signed 32-bit number, and 0x7FFFFFFF would overflow one if the header length were added
    // to it, so both must be refused without trusting such a sum.
    struct Case {
        const char* what;
        Bytes file;
        bool preset;
    } cases[] = {
        {"empty", {}, true},
        {"fxp header cut", Bytes(fxp.begin(), fxp.begin() + 59), true},
        {"fxb header cut", Bytes(fxb.begin(), fxb.begin() + 159), false},
        {"fxp chunk cut", Bytes(fxp.begin(), fxp.end() - 1), true},
        {"fxb chunk cut", Bytes(fxb.begin(), fxb.end() - 1), false},
        {"negative chunk size", with_word(fxp, 56, 0x80000000u), true},
        {"huge chunk size", with_word(fxb, 156, 0x7FFFFFFFu), false},
        {"bad chunk magic", with_word(fxp, 0, 0x43636E4Cu), true},
        {"fxb read as fxp", fxb, true},
        {"fxp read as fxb", with_word(Bytes(fxp.begin(), fxp.end()), 8, 0x46504368u), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VstPresetFile::Contents out;
        // A marker value: a refused file must not leave a partly filled result, even when its id
        // was readable.
        out.fx_id = 42;
        std::u16string error;
        EXPECT_FALSE(VstPresetFile::Parse(c.file, c.preset, out, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out.fx_id, 42);  // untouched
    }
}

TEST(VstPresetFileParse, CompatibilityRules) {
    const std::int32_t mine = MakeFourCC("Mine");
    const std::int32_t other = MakeFourCC("Othr");
    const std::int32_t tldt = MakeFourCC("TLdt");
    // The order matters: 0x20202020 is tested as the file's id, while "TLdt" is accepted on either
    // side. An id of 0 is no wildcard.
    struct Case {
        std::int32_t file, module;
        bool ok;
    } cases[] = {
        {mine, mine, true}, {other, mine, false}, {0x20202020, mine, true},
        {tldt, mine, true}, {other, tldt, true},  {0, mine, false},
    };
    for (const Case& c : cases) EXPECT_EQ(VstPresetFile::IsCompatible(c.file, c.module), c.ok) << c.file;
    // The message shows the file's id as its four characters, not as a number.
    EXPECT_EQ(VstPresetFile::IncompatibleMessage(other), u"This file not compatible - Othr");
}
