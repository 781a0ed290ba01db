/*
 * Carries a parameter's value to and from a drop-down list as decimal text. Attach creates the
 * window and fills it from the parameter; after that the ParamWatcher notifications refill or
 * reselect, and OnSelChange writes a choice back. Item data holds the enum value throughout, so an
 * item's position never stands in for its value.
 */
#include "panel/CMyCombobox.h"

#include <algorithm>
#include <memory>

#include "document/values/generic_parameter.h"
#include "engine/it_enum_list.h"
#include "panel/NativeControlSupport.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;

CMyCombobox::CMyCombobox(const RECT& rect) {
    SetFlag(VF_FOCUSABLE | VF_STRETCH_COLUMN, true);
    // No window exists yet, so this stores the rectangle that Attach later creates the window
    // from.
    SetRect(rect);
}

CMyCombobox::~CMyCombobox() = default;

void CMyCombobox::FillFromEnumList(const std::u16string& list) {
    // Old items go first; otherwise a refill would append to them.
    ResetContent();
    it_enum_list it(list);
    for (it.First(); !it.IsDone(); it.Next()) {
        const enum_entry* e = it.CurrentItem();
        const int i = AddString(e->text);
        SetItemData(i, e->value);
    }
}

// Duplicates resolve to the first match, and an empty list gets -1, meaning no selection. The
// parameter is not written here, so falling back to item 0 changes just what is shown.
void CMyCombobox::SelectValue(int32_t value) {
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItemData(i) == value) {
            SetCurSel(i);
            return;
        }
    }
    SetCurSel(GetCount() > 0 ? 0 : -1);
}

void CMyCombobox::Attach() {
    if (!ComboBox::Exists() && CVisualOb::parent_ != nullptr) {
        if (Window* host = CVisualOb::parent_->GetHostWnd()) {
            Create(*host, GetRectInHost(), 0,
                   WS_VISIBLE | WS_CLIPSIBLINGS | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, kDropRoom);
            SetFont(SkinFontOf(*this, u"control_edit").GetFont(), true);
            // Done once, when the window is created. Without a parameter the list stays empty and
            // gets no tooltip flag.
            if (generic_parameter* p = GetParameter()) {
                FillFromEnumList(p->GetEnumListText());
                SelectValue(ParseDecimal(p->GetValueText()));
                SetFlag(VF_HAS_TOOLTIP, true);
            }
        }
    }
    CVisualOb::Attach();
}

void CMyCombobox::SetRect(const RECT& rect) {
    CWndOb::SetRect(rect);
    // The list's room below the face travels with it (our list opens over the panel, so the
    // window itself keeps the face's size).
    if (ComboBox::Exists()) {
        SetDropRoom(kDropRoom);
        ComboBox::Invalidate();
    }
}

SIZE CMyCombobox::CalcLayout(int max_width, int max_height) {
    (void)max_height;
    const auto [w, h] = SkinFontOf(*this, u"control_edit").GetCharSize();
    const int height = h + 4 * SM_CYEDGE;
    // The wanted width is the scroll bar's width plus the characters: 3 characters of 7 pixels add
    // 21. The same height is passed in all three places, so the offered max_height plays no part.
    return ClampLayoutSize(max_width, height, SM_CXHSCROLL + width_chars_ * w, height, SM_CXHSCROLL, height);
}

std::u16string CMyCombobox::GetToolTipText() {
    generic_parameter* p = GetParameter();
    return p != nullptr ? p->GetHint() : std::u16string();
}

std::u16string CMyCombobox::GetToolTipText(int, int) {
    return GetToolTipText();
}

void CMyCombobox::OnParamValueChanged() {
    // The value text is parsed as a decimal number and matched against the item data.
    if (generic_parameter* p = GetParameter()) SelectValue(ParseDecimal(p->GetValueText()));
}

void CMyCombobox::OnParamEnumListChanged() {
    generic_parameter* p = GetParameter();
    if (p == nullptr) return;
    const int sel = GetCurSel();
    // Remembered by value because the refill may move it: value 7 at item 2 is found again at item
    // 0 if the new list starts with it. With nothing selected, 0 is looked up.
    const std::intptr_t kept = sel >= 0 ? GetItemData(sel) : 0;
    FillFromEnumList(p->GetEnumListText());
    SelectValue(static_cast<int32_t>(kept));
}

void CMyCombobox::OnSelChange() {
    generic_parameter* p = GetParameter();
    const int sel = GetCurSel();
    // A selection of -1 has no item data to read, so the parameter keeps its value.
    if (p == nullptr || sel < 0) return;
    p->SetValueFromText(DecimalText(static_cast<int32_t>(GetItemData(sel))));
}

void CMyCombobox::OnLButtonDown(std::uint32_t flags, int x, int y) {
    // The keyboard focus is taken before the base class sees the click; the panel's own focus is
    // requested after it.
    if (!ComboBox::HasFocus()) ComboBox::SetFocus();
    ComboBox::OnLButtonDown(flags, x, y);
    RequestFocusFromParent();
}

void CMyCombobox::OnSetFocus(Window* old_focus) {
    ComboBox::OnSetFocus(old_focus);
    // Passes the window's focus on to the visual layer.
    CVisualOb::SetFocus();
}
