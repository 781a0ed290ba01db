#pragma once
// ToolTipLayout: the lines and size of a tooltip. A tip is at most kToolTipMaxTextWidth pixels
// of text wide: longer texts are broken at spaces (a word wider than that on its own between
// characters), a line feed (or CR LF) starts a new line, "&" shows as itself. At most
// kToolTipMaxLines lines are laid out, so a long hint costs no more than a tip can show.

#include <string_view>
#include <vector>

#include "platform/gfx/Font.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/TextLayout.h"

namespace platform::window {

inline constexpr int kToolTipMaxTextWidth = 128;
inline constexpr int kToolTipMargin = 3;
inline constexpr std::size_t kToolTipMaxLines = 30;

struct ToolTipLayout {
    std::vector<gfx::TextLine> lines;
    int line_height = 0;
    gfx::SIZE size;  // the tip's outer size: the widest line and every line, with the margin around
};

ToolTipLayout LayoutToolTip(const gfx::Font& font, std::u16string_view text);

}  // namespace platform::window
