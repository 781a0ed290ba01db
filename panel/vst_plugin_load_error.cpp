/*
 * Shows a fixed text in place of a module's normal panel content: the layout step reports 100 by
 * 40 whatever space is offered, and drawing needs no state beyond the skin.
 */
#include "panel/vst_plugin_load_error.h"

#include "panel/SkinFontSelection.h"
#include "platform/gfx/Canvas.h"

vst_plugin_load_error::vst_plugin_load_error(CDocOb* owner) : CPaintObject(owner) {
    SetFlag(VF_OWNED, true);
}

SIZE vst_plugin_load_error::CalcLayout(int, int) {
    cached_width_ = 100;
    cached_height_ = 40;
    return SIZE{cached_width_, cached_height_};
}

void vst_plugin_load_error::Draw(platform::gfx::Canvas& dc) {
    SkinFontSelection font(GetSkin(), dc, u"tty", -1);
    dc.SetTextColor(platform::gfx::RGB(255, 40, 0));
    dc.SetBkMode(platform::gfx::TRANSPARENT);
    dc.TextOut(0, 20, kText);
    font.Restore();
}
