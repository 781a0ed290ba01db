#pragma once
// Line breaking for DrawText: the text is cut into the lines DrawText shows, each with its
// width in the given font. Rules:
// - "&" marks a mnemonic unless DT_NOPREFIX: a single "&" is dropped, "&&" shows one "&";
// - DT_SINGLELINE: one line; carriage returns and line feeds are dropped;
// - otherwise a line feed (or CR LF, or a lone CR) ends a line;
// - DT_WORDBREAK: a line is broken before the word that would pass the box's width; the spaces
//   where a line breaks are not shown and do not count; a word wider than the box on its own
//   is cut between characters, keeping at least one character on each line;
// - tabs are shown as spaces.

#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Font.h"

namespace platform::gfx {

struct TextLine {
    std::u16string text;
    int width = 0;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// What a box can show, so that a long text costs no more than that to lay out: no line past
// `max_lines` is laid out, and with `cut_width` > 0 a line that is not broken at words (single
// line, or no DT_WORDBREAK) keeps only the start that can show in that many pixels (left-aligned
// text; its width is then that of the start kept).
struct TextLayoutBounds {
    std::size_t max_lines = static_cast<std::size_t>(-1);
    int cut_width = 0;
};

std::vector<TextLine> layout_text_lines(const Font& font, std::u16string_view text, int box_width, unsigned flags,
                                        TextLayoutBounds bounds = {});

}  // namespace platform::gfx
