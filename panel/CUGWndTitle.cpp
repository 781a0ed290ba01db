#include "panel/CUGWndTitle.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "document/CUG.h"
#include "panel/NativeControlSupport.h"
#include "panel/SkinFontSelection.h"
#include "panel/ScrollDecorator.h"
#include "panel/control_frame_grab.h"
#include "panel/it_visual_ob.h"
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
    // A title on the panel never widens its module's frame over the modules beside it: it
    // asks for no more than the room its module's place has up to the next module to the
    // right on the title's rows (up to the panel's right edge when there is none), and shows
    // what the frame's width holds.
    if (GetViewKind() == kViewKindPanel && module_ != nullptr) {
        const int room = panel_room(s.cy);
        if (room > 0) s.cx = std::min<int>(s.cx, room);
    }
    s.cx = std::max<int>(s.cx, 6);
    if (custom_icon_ != 0 || (style_ & kSkipDspMark) != 0) s.cx += kSmallIconSize;
    cached_width_ = s.cx;
    return s;
}

int CUGWndTitle::panel_room(int title_height) {
    DocRect place;
    module_->GetViewRect(place, kViewKindPanel);
    if (place.right <= place.left) return 0;  // never placed: the frame takes what it holds
    int room = place.right - place.left;
    // The frame this title heads, and the panel that holds it.
    CVisualOb* frame = GetParent();
    while (frame != nullptr && dynamic_cast<control_frame_grab*>(frame) == nullptr)
        frame = frame->GetParent();
    CVisualOb* panel = frame != nullptr ? frame->GetParent() : nullptr;
    std::unique_ptr<it_visual_ob> it(panel != nullptr ? panel->NewChildIterator() : nullptr);
    if (it == nullptr) return room;
    // Frames' margins may overlap (they are never hit): what must not is what they hold, which
    // keeps a few pixels apart.
    constexpr int kGap = 4;
    // The panel's edge: that of the scrolling window the panel shows in (the editor's width;
    // the panel inside it is as large as anything it may scroll to), else the panel's own (a
    // group inside a module's frame).
    int edge = panel->GetRect().Width();
    for (CVisualOb* v = panel->GetParent(); v != nullptr && dynamic_cast<control_frame_grab*>(v) == nullptr;
         v = v->GetParent())
        if (dynamic_cast<ScrollDecorator*>(v) != nullptr) {
            if (v->GetRect().Width() > 0) edge = v->GetRect().Width();
            break;
        }
    int right = edge > 0 ? edge - kGap : INT_MAX;
    const int title_top = place.top, title_bottom = place.top + title_height;
    for (it->First(); !it->IsDone(); it->Next()) {
        auto* other = dynamic_cast<control_frame_grab*>(it->Current());
        if (other == nullptr || other == frame) continue;
        // What the other frame holds: its laid-out size once it has one, its module's place
        // (the frame's first rectangle) until then.
        const RECT f = other->GetRect();
        const RECT r{f.left + control_frame_grab::kMargin, f.top + control_frame_grab::kMargin,
                     f.right - control_frame_grab::kMargin, f.bottom - control_frame_grab::kMargin};
        if (r.right <= r.left || r.left <= place.left) continue;
        if (r.bottom <= title_top || r.top >= title_bottom) continue;
        right = std::min(right, r.left - kGap);
    }
    if (right != INT_MAX) room = std::max(room, right - place.left);
    return room;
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
