// The exact bytes of the frames exchanged between the GUI side and the audio side.

#include <gtest/gtest.h>

#include "params/ParameterMessages.h"
#include "params/dsp_fake_host.h"

namespace {

// The flags choose the layout. Without `poly` the key 60 is left out, giving 1 + 4 + 4 + 4 = 13
// payload bytes; `poly` puts it after the program, and `variable` puts a byte count before the
// data, 17 bytes either way. The last argument, 9, closes each payload.
TEST(DspMessagesTest, ValueToDspFrames) {
    const float f = 2.5f;
    const char16_t text[] = u"ab";
    struct row {
        bool poly, variable;
        const void* data;
        int32_t size;
        std::vector<uint8_t> payload;
    } rows[] = {
        {false, false, &f, 4, cat({{0}, le32(3), lef(2.5f), le32(9)})},
        {true, false, &f, 4, cat({{0}, le32(3), le32(60), lef(2.5f), le32(9)})},
        {false, true, text, 4, cat({{0}, le32(3), le32(4), {'a', 0, 'b', 0}, le32(9)})},
    };
    for (const row& r : rows) {
        // A fresh stream for each row, because bytes_out appends and the comparison covers the
        // whole frame, header included.
        bytes_out out;
        ParameterMessages::WriteValueToDsp(out, 1234, 0, 3, 60, r.poly, r.variable, r.data, r.size, 9);
        EXPECT_EQ(out.bytes, cat({le32(1234), le32(0x70706300), le32(static_cast<int32_t>(r.payload.size())),
                                  r.payload}));
    }
}

// The declared length is in bytes, but a text's own count is in characters: "a,b" is a 4-byte
// count of 3 plus 6 bytes of UTF-16, so 10. Text and range metadata share one message id, so the
// id alone doesn't tell them apart.
TEST(DspMessagesTest, ShortFramesDeclareTheirLength) {
    struct row {
        std::vector<uint8_t> written;
        std::vector<uint8_t> expected;
    };
    bytes_out a, b, c;
    ParameterMessages::WriteText(a, 5, ParameterMessages::kMetaData, u"a,b");
    ParameterMessages::WriteRange(b, 5, 0.0f, 10.0f);
    ParameterMessages::WriteInt(c, 7, ParameterMessages::kSetProgram, 3);
    row rows[] = {
        {a.bytes, cat({le32(5), le32(0x6D657461), le32(10), le32(3), {'a', 0, ',', 0, 'b', 0}})},
        {b.bytes, cat({le32(5), le32(0x6D657461), le32(8), lef(0.0f), lef(10.0f)})},
        {c.bytes, cat({le32(7), le32(0x73657470), le32(4), le32(3)})},
    };
    for (const row& r : rows) EXPECT_EQ(r.written, r.expected);
}

// Records run voice, program, value until a voice of -1. That end mark returns false without
// failing the stream, which is how a clean end differs from a read past the end.
TEST(DspMessagesTest, GuiSideReadsRecordsAndRejectsMalformedOnes) {
    bytes_in good(cat({le32(0), le32(7), lef(1.0f), le32(0), le32(2), lef(2.0f), le32(-1)}));
    ParameterMessages::record r;
    std::vector<std::pair<int32_t, int32_t>> seen;
    while (ParameterMessages::ReadValueToGuiRecord(good, false, 4, r)) seen.push_back({r.voice, r.program});
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{0, 7}, {0, 2}}));
    EXPECT_FALSE(good.failed());

    // These are read as variable-size records, so the third number is a byte count that must be
    // checked against what is left: 1000 is declared here with only 2 bytes following.
    const std::vector<uint8_t> bad[] = {
        cat({le32(0), le32(1), le32(1000), {1, 2}}),  // text size beyond the payload
        cat({le32(0), le32(1), le32(-5)}),            // negative size
        cat({le32(0)}),                               // truncated record
    };
    for (const auto& b : bad) {
        bytes_in in(b);
        EXPECT_FALSE(ParameterMessages::ReadValueToGuiRecord(in, true, 0, r));
    }
}

}  // namespace
