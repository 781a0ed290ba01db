/*
 * Puts a skin's font, colours and alignment into a canvas after saving the canvas's own, which
 * Restore sets back. The canvas is held by reference and must outlive the record.
 */
#include "panel/SkinFontSelection.h"

#include "panel/SkinFontInfo.h"
#include "panel/SkinInfo.h"

using namespace platform::gfx;

namespace {

const SkinFontInfo& no_skin_description() {
    // Static, because the constructors bind a reference to it.
    static const SkinFontInfo d(u"", u"Arial", 12, 0);
    return d;
}

}  // namespace

void SkinFontSelection::Remember() {
    font_ = dc_.GetFont();
    text_colour_ = dc_.GetTextColor();
    bk_colour_ = dc_.GetBkColor();
    bk_mode_ = dc_.GetBkMode();
    align_ = dc_.GetTextAlign();
}

SkinFontSelection::SkinFontSelection(const SkinInfo* skin, Canvas& dc, std::u16string_view category, int alignment) : dc_(dc) {
    // Must come before the first Select or Set call, or Restore would bring back the skin's
    // values.
    Remember();
    const SkinFontInfo& d = skin ? skin->FindFont(category) : no_skin_description();
    dc.SelectFont(d.GetFont());
    // The description's style bits and background are not looked at here, unlike in the
    // constructor by index.
    dc.SetTextAlign(alignment == -1 ? TA_LEFT : static_cast<unsigned>(alignment));
    dc.SetTextColor(static_cast<COLORREF>(d.colour));
    dc.SetBkMode(TRANSPARENT);
}

SkinFontSelection::SkinFontSelection(const SkinInfo* skin, Canvas& dc, int style_index, int alignment) : dc_(dc) {
    Remember();
    const SkinFontInfo& d = skin ? skin->FindFontByIndex(style_index) : no_skin_description();
    dc.SelectFont(d.GetFont());
    unsigned align = static_cast<unsigned>(alignment);
    // With both bits set, centred wins over right-aligned.
    if (alignment == -1)
        align = (d.flags & SkinFontInfo::kCentred) ? TA_CENTER : (d.flags & SkinFontInfo::kRightAligned) ? TA_RIGHT : TA_LEFT;
    dc.SetTextAlign(align);
    dc.SetTextColor(static_cast<COLORREF>(d.colour));
    // -1 is no colour, so white stands in while the mode stays transparent.
    dc.SetBkColor(d.background == -1 ? RGB(255, 255, 255) : static_cast<COLORREF>(d.background));
    dc.SetBkMode(d.background != -1 ? OPAQUE : TRANSPARENT);
}

void SkinFontSelection::Restore() {
    dc_.SelectFont(font_);
    dc_.SetTextColor(text_colour_);
    dc_.SetBkColor(bk_colour_);
    dc_.SetBkMode(bk_mode_);
    dc_.SetTextAlign(align_);
}
