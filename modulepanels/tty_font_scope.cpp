/*
 * Sets up a canvas for the tty text in the constructor and puts back what it found in the
 * destructor. Scopes nested on one canvas must end in reverse order, or an older state is restored
 * too early.
 */
#include "modulepanels/tty_font_scope.h"

#include <mutex>

#include "panel/CVisualOb.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"

using namespace platform::gfx;

tty_font_scope::tty_font_scope(CVisualOb* area, Canvas& dc) : dc_(dc) {
    {
        // The lock covers the skin lookup only; info_ is a member held by value, and the code
        // after the block works from it.
        std::lock_guard<std::recursive_mutex> lock(SkinList::Instance().Mutex());
        SkinInfo* skin = area != nullptr ? area->GetSkin() : nullptr;
        if (skin != nullptr)
            info_ = skin->FindFont(u"tty");
        else
            info_ = SkinFontInfo(u"tty", u"DejaVu Sans Mono", 11, static_cast<int32_t>(RGB(110, 230, 90)),
                                 static_cast<int32_t>(RGB(16, 16, 16)));
    }
    char_height_ = info_.GetCharSize().second;
    // A font that reports no height falls back to its nominal size.
    if (char_height_ <= 0) char_height_ = info_.size;
    previous_font_ = dc_.SelectFont(info_.GetFont());
    previous_colour_ = dc_.SetTextColor(static_cast<COLORREF>(info_.colour));
    previous_mode_ = dc_.SetBkMode(TRANSPARENT);
    previous_align_ = dc_.SetTextAlign(TA_LEFT | TA_TOP);
}

tty_font_scope::~tty_font_scope() {
    dc_.SetTextAlign(previous_align_);
    dc_.SetBkMode(previous_mode_);
    dc_.SetTextColor(previous_colour_);
    dc_.SelectFont(previous_font_);
}
