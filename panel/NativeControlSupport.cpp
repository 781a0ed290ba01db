/*
 * Looks up fonts through a visual's skin, falling back to one shared description when GetSkin
 * answers null, and converts between decimal text and int32.
 */
#include "panel/NativeControlSupport.h"

#include <climits>

#include "panel/CVisualOb.h"
#include "panel/SkinInfo.h"

namespace {

const SkinFontInfo& plain_font() {
    // Built on first use and kept until the program ends, so the reference handed out stays valid.
    static const SkinFontInfo font(u"", u"Arial", 12, 0);
    return font;
}

}  // namespace

const SkinFontInfo& SkinFontOf(CVisualOb& visual, std::u16string_view category) {
    SkinInfo* skin = visual.GetSkin();
    return skin != nullptr ? skin->FindFont(category) : plain_font();
}

const SkinFontInfo& SkinFontByIndex(CVisualOb& visual, int style_index) {
    SkinInfo* skin = visual.GetSkin();
    return skin != nullptr ? skin->FindFontByIndex(style_index) : plain_font();
}

int32_t ParseDecimal(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i] - u'0');
        // Capping after each digit keeps long inputs from overflowing v. The cap is one above
        // INT32_MAX so that -2147483648 can still be reached; without a minus the later check
        // lowers it to 2147483647.
        if (v > static_cast<long long>(INT32_MAX) + 1) v = static_cast<long long>(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}

std::u16string DecimalText(int32_t value) {
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}
