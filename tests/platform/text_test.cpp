#include <gtest/gtest.h>

#include "platform/Text.h"

TEST(Text, Utf8RoundTrip) {
    const std::u16string text = u"caf\u00e9 \u20ac";
    EXPECT_EQ(platform::utf8_to_utf16(platform::utf16_to_utf8(text)), text);
}
