/*
 * Native edit boxes whose text mirrors a bound Text value. Attach creates the window inside the
 * parent's host window and loads the value; typing only raises modified_, and the value is written
 * when the focus leaves. The shared base does this work and asks the derived classes for text,
 * font, alignment and multi-line mode through virtuals. A changed Text value comes back through
 * OnControlValueChanged to show_text, which replaces the window text. Connect the values before
 * Attach, since the window style is worked out only at creation.
 */
#include "panel/CMyEdit2.h"

#include "panel/CPaintObject.h"
#include "panel/NativeControlSupport.h"
#include "panel/SkinInfo.h"
#include "platform/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;

edit_on_values_base::edit_on_values_base() {
    SetFlag(VF_FOCUSABLE | VF_STRETCH_COLUMN, true);
}

edit_on_values_base::~edit_on_values_base() = default;

void edit_on_values_base::SetReadOnlyState(bool read_only) {
    // The flag is kept beside the window state because Attach reads it to add ES_READONLY, so a
    // call made before the window exists still counts.
    SetFlag(VF_EDIT_READ_ONLY, read_only);
    SetReadOnly(read_only);
}

void edit_on_values_base::Attach() {
    // A repeated Attach keeps the existing window. With no parent or host none is created, and
    // show_text then merely clears modified_.
    if (!EditBox::Exists() && CVisualOb::parent_ != nullptr) {
        if (Window* host = CVisualOb::parent_->GetHostWnd()) {
            std::uint32_t style =
                WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | alignment_style();
            if (multiline()) style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
            if (TestFlag(VF_EDIT_READ_ONLY)) style |= ES_READONLY;
            Create(*host, GetRectInHost(), 0, style);
            SetFont(font_info().GetFont(), true);
            SetMargins(1, 1);
        }
    }
    CVisualOb::Attach();
    show_text();
}

SIZE edit_on_values_base::GetMinimumSize() {
    // A width of -1 means unset and counts as 6 characters: at 7 pixels each, 6 * 7 + 2 = 44.
    const int chars = width_chars_ == -1 ? 6 : width_chars_;
    const auto [w, h] = font_info().GetCharSize();
    return SIZE{chars * w + 2, h};
}

void edit_on_values_base::show_text() {
    if (EditBox::Exists()) SetWindowText(text_value());
    // Cleared after the text is set, so a change notice raised by SetWindowText does not pass for
    // typing.
    modified_ = 0;
}

void edit_on_values_base::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (key != VK_ESCAPE) {
        EditBox::OnKeyDown(key, repeat, flags);
        return;
    }
    // Escape drops what was typed: the Text value (the one that applies) is shown again.
    show_text();
    SetSel(0, -1);
}

void edit_on_values_base::OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) {
    if (ch == 13 && multiline()) {
        EditBox::OnChar(ch, repeat, flags);
        return;
    }
    if (ch == 9 || ch == 13) {
        const bool shift = GetScreen() != nullptr && (GetScreen()->KeyState() & MK_SHIFT) != 0;
        // The flag is true for TAB and for RETURN with or without Shift, false only for Shift+TAB.
        CPaintObject::TabWalk(this, ch == 13 || !shift);
        return;
    }
    // A text typed in changes the box (OnEditChange); a control character (Escape's) does not.
    EditBox::OnChar(ch, repeat, flags);
}

void edit_on_values_base::OnSetFocus(Window* old_focus) {
    EditBox::OnSetFocus(old_focus);
    CVisualOb::SetFocus();
    SetSel(0, -1);
}

void edit_on_values_base::OnKillFocus(Window* new_focus) {
    EditBox::OnKillFocus(new_focus);
    CWndOb::KillFocus();
    // Merely passing through the box writes nothing; the commit comes before the close, while the
    // window text can still be read.
    if (modified_ != 0) commit_text(GetWindowText());
    modified_ = 0;
    if (close_on_focus_loss_ != 0) close_self();
}

void edit_on_values_base::OnLButtonDown(std::uint32_t flags, int x, int y) {
    EditBox::OnLButtonDown(flags, x, y);
    RequestFocusFromParent();
}

void edit_on_values_base::close_self() { CloseFromOwnHandler(); }

CMyEdit2::CMyEdit2() = default;
CMyEdit2::~CMyEdit2() = default;

bool CMyEdit2::GetFeatureInfo(int32_t index, feature_info& info) {
    switch (index) {
        case 0:
            info = feature_info{u"Text", 1, u"", &text_, nullptr, true, 0};
            return true;
        case 1:
            info = feature_info{u"Style", 0, FontStyleListText, &style_, nullptr, false, 0};
            return true;
        default:
            return false;
    }
}

void CMyEdit2::OnControlValueChanged(generic_control* control) {
    if (control == &text_) show_text();
}

const SkinFontInfo& CMyEdit2::font_info() {
    return SkinFontByIndex(*this, style_.GetValue());
}

CMyEdit3::CMyEdit3() = default;
CMyEdit3::~CMyEdit3() = default;

void CMyEdit3::OnControlValueChanged(generic_control* control) {
    if (control == &text_) show_text();
}

const SkinFontInfo& CMyEdit3::font_info() {
    // Lower-cased first, so the category name may be given in either case.
    return SkinFontOf(*this, platform::to_lower(style_.GetValue()));
}

std::uint32_t CMyEdit3::alignment_style() {
    const std::uint32_t flags = font_info().flags;
    // Centring wins when a font description carries both flags.
    if ((flags & SkinFontInfo::kCentred) != 0) return ES_CENTER;
    if ((flags & SkinFontInfo::kRightAligned) != 0) return ES_RIGHT;
    return 0;
}
