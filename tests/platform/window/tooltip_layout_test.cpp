// A tooltip's lines: a long hint wraps at spaces within the tip's width, a line feed starts a
// new line (never drawn as a glyph), and a huge text lays out no more lines than a tip shows.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gfx/Font.h"
#include "platform/window/ToolTipLayout.h"

namespace {

using platform::window::kToolTipMargin;
using platform::window::kToolTipMaxTextWidth;
using platform::window::LayoutToolTip;

std::shared_ptr<const platform::gfx::Font> tip_font() {
    platform::gfx::FontRequest request;
    request.size = 12;
    return platform::gfx::Font::Create(request);
}

bool has_break(const std::u16string& s) {
    return s.find(u'\n') != std::u16string::npos || s.find(u'\r') != std::u16string::npos;
}

TEST(ToolTipLayout, LongHintsWrapWithinTheTipWidthAndLineFeedsBreak) {
    const auto font = tip_font();
    // A 150-character hint of short words.
    std::u16string hint;
    while (hint.size() < 150) hint += u"Sets the cutoff ";
    hint.resize(150);
    const struct {
        const char* what;
        std::u16string text;
        std::size_t min_lines, max_lines;
        std::u16string joined;  // the lines joined with spaces (empty: the text itself)
    } kCases[] = {
        {"short", u"Volume", 1, 1, u""},
        {"long", hint, 5, 12, u""},
        {"line feeds", u"First line\nSecond line\r\nThird", 3, 3, u"First line Second line Third"},
        {"ampersand", u"Rock & Roll", 1, 1, u""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto layout = LayoutToolTip(*font, c.text);
        EXPECT_GE(layout.lines.size(), c.min_lines);
        EXPECT_LE(layout.lines.size(), c.max_lines);
        int widest = 0;
        std::u16string joined;
        for (const auto& line : layout.lines) {
            EXPECT_LE(line.width, kToolTipMaxTextWidth);
            EXPECT_FALSE(has_break(line.text));
            widest = std::max(widest, line.width);
            joined += (joined.empty() ? u"" : u" ") + line.text;
        }
        EXPECT_EQ(joined, c.joined.empty() ? c.text : c.joined);
        EXPECT_EQ(layout.size.cx, widest + 2 * kToolTipMargin);
        EXPECT_EQ(layout.size.cy, static_cast<int>(layout.lines.size()) * font->height() + 2 * kToolTipMargin);
    }
    // A word wider than the tip is cut between characters; a huge hint stops at the lines a
    // tip shows.
    const auto word = LayoutToolTip(*font, std::u16string(60, u'W'));
    EXPECT_GT(word.lines.size(), 1u);
    for (const auto& line : word.lines) EXPECT_LE(line.width, kToolTipMaxTextWidth);
    std::u16string huge;
    for (int i = 0; i < 20000; ++i) huge += u"word ";
    EXPECT_EQ(LayoutToolTip(*font, huge).lines.size(), platform::window::kToolTipMaxLines);
}

}  // namespace
