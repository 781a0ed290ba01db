/*
 * Reads a font description from an archive and gets its font and character size from SkinList's
 * cache.
 */
#include "panel/SkinFontInfo.h"

#include "panel/SkinList.h"
#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(SkinFontInfo, CObject, 1, true)

void SkinFontInfo::Serialize(CArchive& ar) {
    // Storing writes nothing.
    if (!ar.IsLoading()) return;
    ar >> category >> face >> size >> colour;
    // Older records end after the colour; reading two more fields would take bytes belonging to
    // whatever follows.
    if (GetFileVersion() >= 95130) {
        std::int32_t style = 0;
        ar >> background >> style;
        flags = static_cast<std::uint32_t>(style);
    } else {
        background = -1;
        flags = kTransparent;
    }
}

std::shared_ptr<const platform::gfx::Font> SkinFontInfo::GetFont() const {
    return SkinList::Instance().GetCachedFont(*this)->font;
}

std::pair<int, int> SkinFontInfo::GetCharSize() const {
    const std::shared_ptr<const FontCache> entry = SkinList::Instance().GetCachedFont(*this);
    return {entry->average_width, entry->average_height};
}
