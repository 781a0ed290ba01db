/*
 * Draws a group box frame with a title gap from pieces of one skin image, and limits clicks to the
 * band around the frame. Attach fetches the image and holds a reference; without it the object is
 * neither attached, drawn nor hit. Drawing and hit testing share line_thickness and title_quarter,
 * so the band follows the frame. A new title arrives through the pin and causes a repaint.
 */
#include "panel/CPanelBoxWnd.h"

#include <algorithm>
#include <mutex>

#include "panel/CAnimBitmap.h"
#include "panel/SkinFontSelection.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"

CPanelBoxWnd::CPanelBoxWnd() : CPaintObject(nullptr) {
    SetFlag(
        VF_KEEP_WIDTH | VF_STRETCH_COLUMN | VF_KEEP_HEIGHT | VF_OWNED | VF_REPAINT_ON_SELECT | VF_STRETCH_ROW,
        true);
    text_.Register(this, 0, new GuiPinUpdateDelegate_C(this, 0));
    text_.SetDefaultFromText(u"Group");
}

CPanelBoxWnd::~CPanelBoxWnd() {
    if (lines_ != nullptr) lines_->Release();
}

CVisualOb* CPanelBoxWnd::Create(Module_Info*) {
    return new CPanelBoxWnd();
}

void CPanelBoxWnd::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    if (code == 10) {
        Invalidate(false);
        return;
    }
    CPaintObject::OnNotify(sender, code, argument);
}

void CPanelBoxWnd::OnGuiPinUpdate(int32_t, int32_t) {
    Invalidate(false);
}

SIZE CPanelBoxWnd::CalcLayout(int max_width, int max_height) {
    return ClampLayoutSize(max_width, max_height, 100, 60, 16, 16);
}

// The new image is referenced before the old one is released, so attaching again with the same
// image does not drop its last reference in between.
void CPanelBoxWnd::Attach() {
    SkinInfo* skin = GetSkin();
    CAnimBitmap* image = nullptr;
    if (skin != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(SkinList::Instance().Mutex());
        image = skin->GetImage(u"lines", 0);
    }
    if (image != nullptr) image->AddRef();
    if (lines_ != nullptr) lines_->Release();
    lines_ = image;
    if (lines_ == nullptr) return;  // nothing to draw it with: stays detached
    CPaintObject::Attach();
}

// The columns right of the frame hold the vertical line: an image 27 wide with a frame of 21 gives
// 6.
int CPanelBoxWnd::line_thickness() const {
    return lines_ != nullptr ? std::max(0, lines_->Width() - lines_->frame_width) : 0;
}

int CPanelBoxWnd::title_quarter() const {
    CVisualOb* self = const_cast<CPanelBoxWnd*>(this);
    SkinInfo* skin = self->GetSkin();
    if (skin == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> lock(SkinList::Instance().Mutex());
    return skin->FindFont(u"panel_group").GetCharSize().second / 4;
}

// With thickness 6 and quarter 3, a box of 100 by 60 has the inner area 10,16,90,50, so a click at
// 50,30 falls through and one at 50,12 hits.
bool CPanelBoxWnd::ContainsPoint(POINT p) {
    RECT c = GetClientRect();
    if (lines_ == nullptr || !c.Contains(p.x, p.y)) return false;
    const int t = line_thickness();
    RECT inner{c.left + t + 4, c.top + t + 4 + 2 * title_quarter(), c.right - t - 4, c.bottom - t - 4};
    return !inner.Contains(p.x, p.y);
}

void CPanelBoxWnd::Draw(platform::gfx::Canvas& dc) {
    if (lines_ == nullptr || !lines_->HasPixels()) return;
    using namespace platform::gfx;
    const int fw = lines_->frame_width, fh = lines_->frame_height;
    const int t = line_thickness();
    // At most half the frame width, so that fw - 2 * L cannot be negative. The inner max keeps the
    // upper bound of std::clamp from falling below the lower one, which would be undefined.
    const int L = std::clamp(lines_->segment_count, 0, std::max(0, fw / 2));
    if (fw <= 0 || fh <= 0 || t <= 0) return;
    const int q = title_quarter();
    RECT c = GetClientRect();
    // The top line is lowered by two quarters so that it runs beside the title rather than above
    // it.
    const int x0 = c.left + t / 2, y0 = c.top + t / 2 + 2 * q, x1 = c.right - t / 2, y1 = c.bottom - t / 2;
    // A box smaller than two corners shows each corner's outer part only (half the box each
    // way), so that corners never cross into one another.
    const int full_a = fw / 2, full_hh = fh / 2;
    const int a = std::max(0, std::min(full_a, (x1 - x0) / 2));
    const int hh = std::max(0, std::min(full_hh, (y1 - y0) / 2));
    dc.SetTextColor(0);
    dc.SetBkMode(OPAQUE);
    // Corners.
    lines_->BlendLinear(dc, x0, y0, a, hh, 0, 0);
    // The source skips the middle column and the inner columns cut away. With a frame of 21 and
    // room for a = 4 of 10, it starts at 11 + 6 = 17, the outermost four.
    lines_->BlendLinear(dc, x1 - a, y0, a, hh, full_a + 1 + (full_a - a), 0);
    lines_->BlendLinear(dc, x0, y1 - hh, a, hh, 0, full_hh + 1 + (full_hh - hh));
    lines_->BlendLinear(dc, x1 - a, y1 - hh, a, hh, full_a + 1 + (full_a - a), full_hh + 1 + (full_hh - hh));
    int top_start = x0 + a;
    std::u16string title = text_.GetValue();
    if (!title.empty()) {
        // The row strip below the frame holds a line end in its first and last L columns and the
        // repeatable part between. The piece left of the title closes with the last L columns, the
        // piece right of it opens with the first L.
        lines_->BlendLinear(dc, x0 + a, y0, L, t, fw - L, fh);
        SkinInfo* skin = GetSkin();
        std::lock_guard<std::recursive_mutex> lock(SkinList::Instance().Mutex());
        // Selected before the measuring below, which depends on the title font.
        SkinFontSelection font(skin, dc, u"panel_group", -1);
        const int text_x = x0 + a + 2 * L;
        // A title wider than the top line keeps the whole letters that fit, then an ellipsis
        // (nothing when not even that fits): never a letter cut in half or text past the box.
        // Nor a title in a box lower than its letters.
        const int room = c.bottom - c.top < dc.GetTextExtent(u"M").cy ? 0 : x1 - a - L - text_x;
        if (dc.GetTextExtent(title).cx > room) {
            while (!title.empty() && dc.GetTextExtent(title + u"\u2026").cx > room) title.pop_back();
            // Removing one UTF-16 unit at a time can leave the first half of a surrogate pair,
            // which is dropped too.
            if (!title.empty() && title.back() >= 0xD800 && title.back() < 0xDC00) title.pop_back();
            title = title.empty() ? std::u16string() : title + u"\u2026";
        }
        const SIZE extent = dc.GetTextExtent(title);
        dc.TextOut(text_x, 0, title);
        font.Restore();
        lines_->BlendLinear(dc, std::min(x1 - a - L, text_x + extent.cx + L), y0, L, t, 0, fh);
        // With x0 = 3, a = 10, L = 4 and a text 30 wide, the text starts at 21, the line end at 55
        // and the rest of the line at 59.
        top_start = text_x + extent.cx + 2 * L;
    }
    // At least 1, or the loops would not advance when the two ends use up the whole strip. A step
    // of 13 from 59 to 87 draws pieces of 13, 13 and 2.
    const int middle = std::max(1, fw - 2 * L);
    for (int x = top_start; x < x1 - a; x += middle)
        lines_->BlendLinear(dc, x, y0, std::min(middle, x1 - a - x), t, L, fh);
    for (int x = x0 + a; x < x1 - a; x += middle)
        lines_->BlendLinear(dc, x, y1 - t, std::min(middle, x1 - a - x), t, L, fh);
    // The sides work the same way between the corners, from the strip at column fw, skipping L
    // rows at either end.
    const int vertical = std::max(1, fh - 2 * L);
    for (int y = y0 + hh; y < y1 - hh; y += vertical) {
        const int h = std::min(vertical, y1 - hh - y);
        lines_->BlendLinear(dc, x0, y, t, h, fw, L);
        lines_->BlendLinear(dc, x1 - t, y, t, h, fw, L);
    }
}
