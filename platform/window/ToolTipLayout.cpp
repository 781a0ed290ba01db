/*
 * Breaks a tip's text into lines and measures the box that holds them.
 */
#include "platform/window/ToolTipLayout.h"

#include <algorithm>

namespace platform::window {

ToolTipLayout LayoutToolTip(const gfx::Font& font, std::u16string_view text) {
    ToolTipLayout out;
    gfx::TextLayoutBounds bounds;
    bounds.max_lines = kToolTipMaxLines;
    out.lines = gfx::layout_text_lines(font, text, kToolTipMaxTextWidth, gfx::DT_WORDBREAK | gfx::DT_NOPREFIX, bounds);
    if (out.lines.size() > kToolTipMaxLines) out.lines.resize(kToolTipMaxLines);
    out.line_height = font.height();
    int widest = 0;
    for (const gfx::TextLine& line : out.lines) widest = std::max(widest, line.width);
    // The margin counts on both sides: two lines of height 12, the wider one 100 pixels, give a
    // size of 106 by 30.
    out.size = gfx::SIZE{widest + 2 * kToolTipMargin,
                    static_cast<int>(out.lines.size()) * out.line_height + 2 * kToolTipMargin};
    return out;
}

}  // namespace platform::window
