#pragma once
// tty_font_scope: selects the skin's "tty" font (the self-drawing panels' text) into a canvas
// for the life of the scope, with its colour and a transparent background, and restores the
// canvas's font, colour and background mode at the end. Without a skin the default
// description of the category stands in. GUI thread only.

#include <memory>

#include "panel/SkinFontInfo.h"
#include "platform/gfx/Canvas.h"

class CVisualOb;

class tty_font_scope {
public:
    tty_font_scope(CVisualOb* area, platform::gfx::Canvas& dc);
    ~tty_font_scope();
    tty_font_scope(const tty_font_scope&) = delete;
    tty_font_scope& operator=(const tty_font_scope&) = delete;

    const SkinFontInfo& Info() const { return info_; }
    // The font's character height in pixels.
    int CharHeight() const { return char_height_; }

private:
    platform::gfx::Canvas& dc_;
    SkinFontInfo info_;
    std::shared_ptr<const platform::gfx::Font> previous_font_;
    platform::gfx::COLORREF previous_colour_;
    int previous_mode_;
    unsigned previous_align_;
    int char_height_ = 12;
};
