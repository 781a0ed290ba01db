#include "panel/CUGWndTitle.h"

#include <algorithm>

#include "document/CUG.h"
#include "panel/NativeControlSupport.h"
#include "panel/SkinFontSelection.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/SystemColours.h"

using platform::gfx::Brush;
using platform::gfx::Canvas;
using platform::gfx::Pen;

CUGWndTitle::CUGWndTitle(CUG* owner) : CMyTextLabel(u"", RECT{}, false), module_(owner) {
    SetOwner(owner);
    SetFlag(VF_STRETCH_COLUMN | VF_MENU_TO_PARENT, true);
}

CUGWndTitle::~CUGWndTitle() {
    if (module_ != nullptr) static_cast<Notifier*>(module_)->RemoveClient(this);
}

void CUGWndTitle::SetSkipDspMark(bool on) {
    set_style_bit(kSkipDspMark, on);
    repaint();
}

int32_t CUGWndTitle::ChosenIcon() const {
    if ((style_ & kSkipDspMark) != 0) return kSkipDspIcon;
    if ((style_ & kToggledMark) != 0) return kToggledIcon;
    return custom_icon_;
}

void CUGWndTitle::apply_caption_colours() {
    if (GetViewKind() != kViewKindStructure || module_ == nullptr) return;
    using namespace platform::gfx;
    const bool selected = module_->IsSelected();
    text_colour_ = static_cast<std::int32_t>(GetSysColor(selected ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    background_colour_ = static_cast<std::int32_t>(GetSysColor(selected ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
}

void CUGWndTitle::Attach() {
    CMyTextLabel::Attach();
    apply_caption_colours();
}

void CUGWndTitle::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    switch (code) {
        case 9:
            if (GetViewKind() == kViewKindStructure) {
                apply_caption_colours();
                repaint();
            }
            // The selection also marks the visual (as every visual does).
            CMyTextLabel::OnNotify(sender, code, argument);
            return;
        case 19:
            set_style_bit(kSkipDspMark, argument != 0);
            repaint();
            return;
        case 44:
            set_style_bit(kToggledMark, argument != 0);
            repaint();
            return;
        case 8:
            if (sender == static_cast<Notifier*>(module_)) module_ = nullptr;
            break;
        default:
            break;
    }
    CMyTextLabel::OnNotify(sender, code, argument);  // may delete this node (code 8)
}

SIZE CUGWndTitle::CalcLayout(int max_width, int max_height) {
    SIZE s = CMyTextLabel::CalcLayout(max_width, max_height);
    // A title on the panel never widens its module's frame over the controls beside it: it
    // asks for no more than an ellipsis and shows what the frame's width holds.
    if (GetViewKind() == kViewKindPanel)
        s.cx = std::min<int>(s.cx, SkinFontOf(*this, category_).GetFont()->GetTextExtent(u"\u2026").cx);
    s.cx = std::max<int>(s.cx, 6);
    if (custom_icon_ != 0 || (style_ & kSkipDspMark) != 0) s.cx += kSmallIconSize;
    cached_width_ = s.cx;
    return s;
}

void CUGWndTitle::Draw(Canvas& dc) {
    if (GetViewKind() == kViewKindPanel) {
        // On the panel the title takes the frame's width, never more: a longer one keeps the
        // whole letters that fit and ends in an ellipsis.
        const std::u16string whole = text_;
        {
            SkinFontSelection font(GetSkin(), dc, category_, -1);
            text_ = FitWithEllipsis(dc, whole, GetClientRect().Width());
            font.Restore();
        }
        CMyTextLabel::Draw(dc);
        text_ = whole;
    } else {
        CMyTextLabel::Draw(dc);
    }
    const int32_t icon = ChosenIcon();
    if (icon == 0) return;
    const int parent_width = GetParent() != nullptr ? GetParent()->GetClientRect().Width() : GetClientRect().Width();
    draw_icon(dc, icon, parent_width - kSmallIconSize - (rect_.left > 0 ? rect_.left : 0));
}

// Our own small icons: 139 a red "bypassed" circle with a bar, 141 an amber square.
void CUGWndTitle::draw_icon(Canvas& dc, int32_t id, int x) {
    const int s = kSmallIconSize;
    const Pen old_pen = dc.SelectPen(Pen{platform::gfx::PS_SOLID, 2, id == kSkipDspIcon ? 0x2020C0u : 0x0080C0u});
    const Brush old_brush = dc.SelectBrush(Brush::Hollow());
    if (id == kSkipDspIcon) {
        dc.Ellipse(RECT{x + 2, 2, x + s - 2, s - 2});
        dc.MoveTo(x + 4, s - 4);
        dc.LineTo(x + s - 4, 4);
    } else {
        dc.SelectBrush(Brush::Solid(id == kToggledIcon ? 0x30A0E0u : 0x808080u));
        dc.Rectangle(RECT{x + 3, 3, x + s - 3, s - 3});
    }
    dc.SelectPen(old_pen);
    dc.SelectBrush(old_brush);
}
