/*
 * Text fields drawn by the panel that open a native editor over themselves when clicked or on
 * RETURN. The editor is connected to the same features as the label, so what it commits comes back
 * through OnControlValueChanged and repaints the label. It becomes a child of the enclosing view,
 * placed over the label's rectangle, and closes when it loses the focus. CMyListEntry keeps the
 * drawing and mouse handling but replaces the displayed text and opens a drop-down list.
 */
#include "panel/CMyTextLabel2.h"

#include <algorithm>

#include "engine/it_enum_list.h"
#include "panel/CMyComboBox2.h"
#include "panel/CMyEdit2.h"
#include "panel/CMyView.h"
#include "panel/NativeControlSupport.h"
#include "panel/SkinFontSelection.h"
#include "panel/SkinInfo.h"

using namespace platform::gfx;

CMyTextLabel2::CMyTextLabel2() : CPaintObject(nullptr) {
    SetFlag(VF_STRETCH_ROW | VF_OWNED | 0x80 | VF_KEEP_HEIGHT | VF_STRETCH_COLUMN | VF_KEEP_WIDTH, true);
}

CMyTextLabel2::~CMyTextLabel2() = default;

bool CMyTextLabel2::GetFeatureInfo(int32_t index, feature_info& info) {
    switch (index) {
        case 0:
            info = feature_info{u"Text", 1, u"", &text_, nullptr, true, 0};
            return true;
        case 1:
            info = feature_info{u"Style", 0, FontStyleListText, &style_, nullptr, false, 0};
            return true;
        case 2:
            info = feature_info{u"Mode", 0, u"Normal,Read-Only", &mode_, nullptr, false, 0};
            return true;
        case 3:
            info = feature_info{u"Multiline", 4, u"", &multiline_, nullptr, false, 0};
            return true;
        default:
            return false;
    }
}

void CMyTextLabel2::OnControlValueChanged(generic_control* control) {
    // A change of mode_ asks for no repaint, as Draw does not use it.
    if (control == &style_ || control == &text_ || control == &multiline_) Invalidate(false);
}

void CMyTextLabel2::Draw(Canvas& dc) {
    const std::u16string text = display_text();
    const int style = style_.GetValue();
    SkinFontSelection font(GetSkin(), dc, style, -1);
    const SkinFontInfo& description = SkinFontByIndex(*this, style);
    RECT r = GetClientRect();
    r.left += 3;
    r.top += 3;
    r.right -= 3;
    r.bottom -= 3;
    // A negative background means the font description has none, and nothing is filled.
    if (description.background >= 0) dc.FillSolidRect(r, static_cast<COLORREF>(description.background));
    dc.SetTextAlign(TA_LEFT);
    unsigned format = DT_WORDBREAK | DT_NOPREFIX;
    if ((description.flags & SkinFontInfo::kCentred) != 0)
        format |= DT_CENTER;
    else if ((description.flags & SkinFontInfo::kRightAligned) != 0)
        format |= DT_RIGHT;
    if (!multiline_.GetValue()) format |= DT_SINGLELINE;
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text, r, format);
    font.Restore();
}

SIZE CMyTextLabel2::text_extent_8888() {
    return SkinFontByIndex(*this, style_.GetValue()).GetFont()->GetTextExtent(u"8888.8");
}

SIZE CMyTextLabel2::GetMinimumSize() {
    if (GetViewKind() == kViewKindPanel) return SIZE{4, 4};
    return text_extent_8888();
}

SIZE CMyTextLabel2::CalcLayout(int max_width, int max_height) {
    SIZE s = GetMinimumSize();
    if (TestFlag(VF_KEEP_WIDTH) || TestFlag(VF_KEEP_HEIGHT)) {
        // Either flag limits both dimensions, and the lower bound of 10 wins over the room
        // offered. A width of 40 with 30 available gives 30, with 5 available gives 10; the 4 by 4
        // of a panel view becomes 10 by 10.
        s.cx = std::max(10, std::min(s.cx, max_width));
        s.cy = std::max(10, std::min(s.cy, max_height));
    }
    cached_width_ = s.cx;
    cached_height_ = s.cy;
    return s;
}

void CMyTextLabel2::DoLButtonDown(std::uint32_t flags, int x, int y) {
    // Capture marks a press that may open the editor: without it DoLButtonUp returns at once, so a
    // field that is not editable ignores the click.
    if (IsEditable()) SetCapture();
    CPaintObject::DoLButtonDown(flags, x, y);
}

void CMyTextLabel2::DoLButtonUp(std::uint32_t, int, int) {
    if (GetCapturedVisual() != this) return;
    // Released before the editor opens, so the label does not keep the mouse from it.
    ReleaseMouse();
    OpenEditor();
}

void CMyTextLabel2::DoChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) {
    if (ch == 13 && IsEditable()) {
        OpenEditor();
        return;
    }
    CPaintObject::DoChar(ch, repeat, flags);
}

CVisualOb* CMyTextLabel2::panel_view_and_rect(RECT& out) {
    CVisualOb* view = GetParent();
    while (view != nullptr && dynamic_cast<CMyView_base*>(view) == nullptr) view = view->GetParent();
    if (view == nullptr) return nullptr;
    // The rectangle is in the view's coordinates because the editor becomes the view's child. A 60
    // by 20 label at (40, 10) gives {40, 10, 100, 30}.
    const POINT o = MapPointTo(view, POINT{0, 0});
    out = RECT{o.x, o.y, o.x + rect_.Width(), o.y + rect_.Height()};
    return view;
}

void CMyTextLabel2::OpenEditor() {
    RECT r;
    CVisualOb* view = panel_view_and_rect(r);
    if (view == nullptr) return;
    auto* edit = new CMyEdit2;
    edit->SetRect(r);
    edit->SetCloseOnFocusLoss(true);
    // The features are connected before Attach, which reads the multi-line mode and font to create
    // the window.
    edit->Text().Attach(text_.GetFeature());
    edit->Multiline().Attach(multiline_.GetFeature());
    edit->Style().Attach(style_.GetFeature());
    // Must precede Attach, which finds the host window through the parent.
    view->AddOwnedChild(edit);
    edit->Attach();
    // The box commits and closes on losing the focus, so it has to be given the focus first.
    edit->RequestFocusFromParent();
}

CMyTextLabel3::CMyTextLabel3() {
    SetFlag(VF_STRETCH_ROW, false);
}

SIZE CMyTextLabel3::GetMinimumSize() {
    // Adds back the 3 pixels Draw takes off each side: a 40 by 12 text needs 46 by 18.
    const SIZE s = text_extent_8888();
    return SIZE{s.cx + 6, s.cy + 6};
}

CMyListEntry::CMyListEntry() {
    SetFlag(VF_STRETCH_ROW | VF_KEEP_HEIGHT | VF_STRETCH_COLUMN | VF_KEEP_WIDTH, true);
}

CMyListEntry::~CMyListEntry() = default;

bool CMyListEntry::GetFeatureInfo(int32_t index, feature_info& info) {
    // Replaces the base's table, so Text, Mode and Multiline are not offered here.
    switch (index) {
        case 0:
            info = feature_info{u"List", 0, u"", &list_, nullptr, true, 0};
            return true;
        case 1:
            info = feature_info{u"Style", 0, FontStyleListText, &style_, nullptr, false, 0};
            return true;
        default:
            return false;
    }
}

void CMyListEntry::OnControlValueChanged(generic_control* control) {
    if (control == &list_) {
        Invalidate(false);
        return;
    }
    CMyTextLabel2::OnControlValueChanged(control);
}

std::u16string CMyListEntry::display_text() {
    return EnumValueToText(list_.GetMetaData().GetEnumList(), list_.GetValue());
}

void CMyListEntry::OpenEditor() {
    RECT r;
    CVisualOb* view = panel_view_and_rect(r);
    if (view == nullptr) return;
    auto* list = new CMyComboBox2;
    list->SetRect(r);
    list->SetCloseOnFocusLoss(true);
    if (generic_control* c = list->FindControl(u"List")) c->Attach(list_.GetFeature());
    if (generic_control* c = list->FindControl(u"Style")) c->Attach(style_.GetFeature());
    list->SetTabOrder(GetTabOrder());
    view->AddOwnedChild(list);
    list->Attach();
    list->SetFocus();
    // Dropped down last, once the window exists and has been given the focus.
    list->ShowDropDown(true);
}
