#pragma once
// Selects a skin font description into a canvas and remembers what it replaced (font, text
// colour, background colour, background mode, alignment) so that Restore can put it back.
// Destroying the record restores nothing.

#include <memory>
#include <string_view>

#include "platform/gfx/Canvas.h"

class SkinInfo;

class SkinFontSelection {
public:
    // By category: alignment -1 means TA_LEFT; transparent background.
    SkinFontSelection(const SkinInfo* skin, platform::gfx::Canvas& dc, std::u16string_view category, int alignment);
    // By style index (SkinInfo::FindFontByIndex): alignment -1 comes from the style bits;
    // an opaque background in the description's colour when it has one.
    SkinFontSelection(const SkinInfo* skin, platform::gfx::Canvas& dc, int style_index, int alignment);

    void Restore();

private:
    void Remember();

    platform::gfx::Canvas& dc_;
    std::shared_ptr<const platform::gfx::Font> font_;
    platform::gfx::COLORREF text_colour_ = 0;
    platform::gfx::COLORREF bk_colour_ = 0;
    int bk_mode_ = 0;
    unsigned align_ = 0;
};
