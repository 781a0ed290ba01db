/*
 * Sizes and draws a frame around one child. Measuring adds the border to the child's size, placing
 * gives the child the area inside the border, and a child that changes size can resize the border
 * in turn.
 */
#include "panel/CBorder.h"

#include "platform/gfx/SystemColours.h"

void CBorder::SetRect(const RECT& rect) {
    CPaintObject::SetRect(rect);
    const int b = BorderWidth();
    if (child_ != nullptr) child_->SetRect(RECT{b, b, rect.Width() - b, rect.Height() - b});
}

SIZE CBorder::CalcLayout(int max_width, int max_height) {
    const int b = BorderWidth();
    SIZE s{0, 0};
    if (child_ != nullptr) s = child_->CalcLayout(max_width - b, max_height - b);
    cached_width_ = s.cx + 2 * b;
    cached_height_ = s.cy + 2 * b;
    return SIZE{cached_width_, cached_height_};
}

// The base SetRect is used because this class's own would place the child again while it reports
// its change. A 100 by 20 child with a border of 3 gives 106 by 26.
void CBorder::OnChildRectChanged(CVisualOb* child) {
    if (!TestFlag(VF_FOLLOW_CHILD_SIZE)) return;
    const int b = BorderWidth();
    RECT c = child->GetRect();
    RECT r{rect_.left, rect_.top, rect_.left + c.Width() + 2 * b, rect_.top + c.Height() + 2 * b};
    if (r == rect_) return;
    // SetRect tells the parent.
    CPaintObject::SetRect(r);
}

void CBorder::Draw(platform::gfx::Canvas& dc) {
    using namespace platform::gfx;
    RECT c = GetClientRect();
    Pen old = dc.SelectPen(Pen{PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)});
    dc.MoveTo(c.right - 1, c.top);
    dc.LineTo(c.right - 1, c.bottom - 1);
    dc.LineTo(c.left, c.bottom - 1);
    dc.SelectPen(Pen{PS_SOLID, 1, RGB(180, 180, 180)});
    dc.MoveTo(c.left, c.bottom - 1);
    dc.LineTo(c.left, c.top);
    dc.LineTo(c.right - 1, c.top);
    dc.SelectPen(old);
}
