#pragma once
// What the widgets around window-layer controls and the drawn text widgets share. Font
// descriptions of the skin a widget shows in, for the widgets around window-layer
// controls and the drawn text widgets: by category ("control_edit") or by style index. A
// visual outside any skin gets a plain 12-pixel Arial description.

#include <cstdint>
#include <string>
#include <string_view>

#include "panel/SkinFontInfo.h"

class CVisualOb;

// The read-only bit of the visual flag word that only the edit widgets (and the text button)
// use.
inline constexpr std::uint32_t VF_EDIT_READ_ONLY = 0x40;

const SkinFontInfo& SkinFontOf(CVisualOb& visual, std::u16string_view category);
const SkinFontInfo& SkinFontByIndex(CVisualOb& visual, int style_index);

// A value text read as a base-10 integer as the C library reads one: leading blanks, a sign,
// digits up to the first other character; no digits reads 0; held within the int32 range.
int32_t ParseDecimal(std::u16string_view text);
// "%d".
std::u16string DecimalText(int32_t value);
