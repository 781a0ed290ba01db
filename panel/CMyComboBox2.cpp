/*
 * Keeps a drop-down list and a bound value in step. The base class does the window work and
 * reaches the value through four virtuals (list_text, current_value, set_value, font_info), which
 * the two derived classes answer from features or from pins. Attach creates the window, then fills
 * and selects; later changes come in through the derived classes' notifications, and a user's
 * choice goes out through OnSelChange. Filling has to come before selecting, because selection
 * searches the items' data.
 */
#include "panel/CMyComboBox2.h"

#include "engine/it_enum_list.h"
#include "panel/CPaintObject.h"
#include "panel/NativeControlSupport.h"
#include "panel/SkinInfo.h"
#include "platform/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;

list_on_values_base::list_on_values_base() {
    SetFlag(VF_FOCUSABLE | VF_STRETCH_ROW, true);
}

list_on_values_base::~list_on_values_base() = default;

void list_on_values_base::FillFromEnumList(const std::u16string& list) {
    ResetContent();
    it_enum_list it(list);
    for (it.First(); !it.IsDone(); it.Next()) {
        const enum_entry* e = it.CurrentItem();
        // The value is stored at the index AddString returned, which ties it to its text wherever
        // the item landed.
        SetItemData(AddString(e->text), e->value);
    }
}

// Searches by item data, not by position; among duplicates the first wins. An unknown value shows
// item 0 and an empty list shows no selection, but set_value is not called, so the bound value
// stays as it was.
void list_on_values_base::SelectValue(int32_t value) {
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItemData(i) == value) {
            SetCurSel(i);
            return;
        }
    }
    SetCurSel(GetCount() > 0 ? 0 : -1);
}

void list_on_values_base::Attach() {
    if (!ComboBox::Exists() && CVisualOb::parent_ != nullptr) {
        if (Window* host = CVisualOb::parent_->GetHostWnd()) {
            Create(*host, GetRectInHost(), 0,
                   WS_VISIBLE | WS_CLIPSIBLINGS | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, kDropRoom);
            SetFont(font_info().GetFont(), true);
        }
    }
    CVisualOb::Attach();
    // Runs on each Attach, not just the one that creates the window, so a list attached again
    // shows the current items and value.
    if (ComboBox::Exists()) {
        FillFromEnumList(list_text());
        SelectValue(current_value());
    }
    SetFlag(VF_HAS_TOOLTIP, true);
}

void list_on_values_base::SetRect(const RECT& rect) {
    CWndOb::SetRect(rect);
    if (ComboBox::Exists()) {
        // The room for the dropped list is given again with each new rectangle; before the window
        // exists, Create supplies it instead.
        SetDropRoom(kDropRoom);
        ComboBox::Invalidate();
    }
}

SIZE list_on_values_base::GetMinimumSize() {
    const auto [w, h] = font_info().GetCharSize();
    return SIZE{width_chars_ * w, h + 4 * SM_CYEDGE};
}

// Applies the chosen item. set_value can run code that moves the focus, and OnKillFocus would then
// close this list in the middle of its own handler, so the closing byte is held at 0 until the
// focus has been settled and is restored last.
void list_on_values_base::OnSelChange() {
    const std::uint8_t close = close_on_focus_loss_;
    close_on_focus_loss_ = 0;
    const int sel = GetCurSel();
    platform::window::Screen* screen = ComboBox::GetScreen();
    platform::window::Window* focus_before = screen != nullptr ? screen->GetFocus() : nullptr;
    if (sel >= 0) set_value(static_cast<int32_t>(GetItemData(sel)));
    // The list takes the keyboard back, unless the choice gave it to another window (a
    // command that opened a dialog).
    screen = ComboBox::GetScreen();
    // Taken means that the focus moved during set_value and landed on some window. If it was
    // merely dropped (null), the list may claim it.
    const bool taken = screen != nullptr && screen->GetFocus() != focus_before && screen->GetFocus() != nullptr;
    if (ComboBox::Exists() && !ComboBox::HasFocus() && !taken) ComboBox::SetFocus();
    close_on_focus_loss_ = close;
}

void list_on_values_base::OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) {
    ComboBox::OnChar(ch, repeat, flags);
    if (ch == 9 || ch == 13) {
        const bool shift = GetScreen() != nullptr && (GetScreen()->KeyState() & MK_SHIFT) != 0;
        // The second argument is false just for Shift+Tab; Return passes true whether or not Shift
        // is held.
        CPaintObject::TabWalk(this, ch == 13 || !shift);
    }
}

void list_on_values_base::OnLButtonDown(std::uint32_t flags, int x, int y) {
    // Asked for first, since the focus change can run other handlers; the window is therefore
    // checked again before it is used.
    RequestFocusFromParent();
    if (!ComboBox::Exists()) return;  // the focus change closed it
    if (!ComboBox::HasFocus()) ComboBox::SetFocus();
    ComboBox::OnLButtonDown(flags, x, y);
}

void list_on_values_base::OnSetFocus(Window* old_focus) {
    ComboBox::OnSetFocus(old_focus);
    CVisualOb::SetFocus();
}

void list_on_values_base::OnKillFocus(Window* new_focus) {
    ComboBox::OnKillFocus(new_focus);
    CWndOb::KillFocus();
    // Comes last, after both the window layer and the visual layer have dealt with the focus loss.
    if (close_on_focus_loss_ != 0) close_self();
}

void list_on_values_base::close_self() { CloseFromOwnHandler(); }

CMyComboBox2::CMyComboBox2() = default;
CMyComboBox2::~CMyComboBox2() = default;

bool CMyComboBox2::GetFeatureInfo(int32_t index, feature_info& info) {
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

// Controls are told apart by address. A change of style_ leaves the selection alone.
void CMyComboBox2::OnControlValueChanged(generic_control* control) {
    if (control == &list_) SelectValue(list_.GetValue());
}

void CMyComboBox2::OnControlMetaDataChanged(generic_control* control) {
    // Before the window exists there is nothing to refill; Attach reads the metadata then.
    if (control != &list_ || !ComboBox::Exists()) return;
    FillFromEnumList(list_text());
    // Refilling discards the items together with their selection, so the value has to be looked up
    // again.
    SelectValue(list_.GetValue());
}

const SkinFontInfo& CMyComboBox2::font_info() {
    return SkinFontByIndex(*this, style_.GetValue());
}

// The pin indexes 0, 1 and 2 match value, list and style; each pin reports its updates to its own
// method.
CMyComboBox3::CMyComboBox3() {
    value_.Register(this, 0, new GuiPinUpdateDelegate_A<CMyComboBox3>(this, &CMyComboBox3::on_value));
    list_.Register(this, 1, new GuiPinUpdateDelegate_A<CMyComboBox3>(this, &CMyComboBox3::on_list));
    style_.Register(this, 2, new GuiPinUpdateDelegate_A<CMyComboBox3>(this, &CMyComboBox3::on_style));
}

CMyComboBox3::~CMyComboBox3() = default;

void CMyComboBox3::on_value() {
    SelectValue(value_.GetValue());
}

void CMyComboBox3::on_list() {
    if (ComboBox::Exists()) FillFromEnumList(list_.GetValue());
    // The same value may sit elsewhere in the new list: value 5 can move from item 2 to item 0.
    SelectValue(value_.GetValue());
}

const SkinFontInfo& CMyComboBox3::font_info() {
    // Lowered before the lookup, so the letter case used in the pin does not matter.
    return SkinFontOf(*this, platform::to_lower(style_.GetValue()));
}
