// Characters a skin's font lacks are drawn with the face fontconfig chooses for them (a CJK
// face for CJK, with fonts-droid-fallback installed), not as the font's empty boxes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Font.h"

using namespace platform::gfx;

namespace {

// The pixels of one character drawn black on white at 24 pixels in Arial.
std::vector<std::uint32_t> drawn(const std::shared_ptr<const Font>& font, char16_t c) {
    Canvas dc(32, 32);
    dc.FillSolidRect(RECT{0, 0, 32, 32}, RGB(255, 255, 255));
    dc.SelectFont(font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.TextOut(2, 2, std::u16string(1, c));
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) pixels.push_back(dc.GetPixel(x, y));
    return pixels;
}

TEST(FontFallback, LettersOfEveryScriptDrawAsTheirOwnGlyphs) {
    const auto arial = Font::Create(FontRequest{u"Arial", 24});
    const struct {
        const char* script;
        std::u16string letters;  // two different letters of the script
    } cases[] = {
        {"Cyrillic", u"\u041f\u0436"},  // П ж
        {"Greek", u"\u03b1\u03a9"},     // α Ω
        {"CJK", u"\u97f3\u91cf"},       // 音 量
        {"Kana", u"\u30d5\u30a3"},      // フ ィ
    };
    const std::vector<std::uint32_t> blank = drawn(arial, u' ');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto first = drawn(arial, c.letters[0]);
        const auto second = drawn(arial, c.letters[1]);
        EXPECT_NE(first, blank) << "something is drawn";
        // A font without the letters draws the same box for both.
        EXPECT_NE(first, second) << "two letters, two glyphs";
        EXPECT_GT(arial->TextWidth(c.letters), 0);
    }
    // A Latin and CJK label: the Latin letters in the font's own face, the CJK ones in the
    // fallback face, each run measured with its face.
    const std::vector<Font::Run> runs = arial->Runs(u"Vol \u97f3\u91cf");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].scaled, arial->scaled_font());
    EXPECT_NE(runs[1].scaled, arial->scaled_font());
    EXPECT_EQ(arial->TextWidth(u"Vol \u97f3\u91cf"),
              arial->TextWidth(u"Vol ") + arial->TextWidth(u"\u97f3\u91cf"));
}

}  // namespace
