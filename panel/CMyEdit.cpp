/*
 * Edits a parameter's value as text. Text flows in through show_value, which shortens it for
 * reading while the box is unfocused, and flows out when the focus leaves or CommitText is called.
 * Two states steer this: focused_ selects whole or shortened text, and modified_ records whether
 * there is typed text still to be committed. Code that replaces the text clears modified_
 * afterwards, so that a displayed value is not mistaken for typing.
 */
#include "panel/CMyEdit.h"

#include "document/values/generic_parameter.h"
#include "panel/CPaintObject.h"
#include "panel/NativeControlSupport.h"
#include "panel/fit_readout_text.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;

CMyEdit::CMyEdit(int32_t value_datatype) : datatype_(value_datatype) {
    SetFlag(VF_FOCUSABLE, true);
    // Datatype 1 stretches along the column, the others are centred in it.
    SetFlag(value_datatype == 1 ? VF_STRETCH_COLUMN : VF_CENTRE_IN_COLUMN, true);
}

CMyEdit::~CMyEdit() = default;

void CMyEdit::SetParameter(generic_parameter* parameter) {
    SetFlag(VF_HAS_TOOLTIP, true);
    ParamWatcher::SetParameter(parameter);
    // The parameter's datatype replaces the one given to the constructor; a null parameter leaves
    // the last one in force.
    if (parameter != nullptr) datatype_ = parameter->GetDatatype();
}

void CMyEdit::Attach() {
    if (!EditBox::Exists() && CVisualOb::parent_ != nullptr) {
        if (Window* host = CVisualOb::parent_->GetHostWnd()) {
            std::uint32_t style = WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
            // The flag may have been set before there was a window, so it is turned into a window
            // style here.
            if (TestFlag(VF_EDIT_READ_ONLY)) style |= ES_READONLY;
            Create(*host, GetRectInHost(), 0, style);
            SetFont(SkinFontOf(*this, u"control_edit").GetFont(), false);
            SetMargins(1, 1);
        }
    }
    CVisualOb::Attach();
    OnParamEditableChanged();
    if (generic_parameter* p = GetParameter()) {
        show_value(p->GetValueText());
    }
    // Filling the box is not an edit by the user.
    modified_ = 0;
}

void CMyEdit::show_value(const std::u16string& text) {
    if (!EditBox::Exists()) return;
    // Text being edited, and text of datatype 1, is shown whole. Other values are fitted to the
    // room in the box, measured with the font the box uses.
    if (focused_ || datatype_ == 1) {
        SetWindowText(text);
        return;
    }
    const std::shared_ptr<const platform::gfx::Font> font = SkinFontOf(*this, u"control_edit").GetFont();
    SetWindowText(fit_readout_text(text, TextRoom(), [&font](std::u16string_view t) {
        return static_cast<int>(font->GetTextExtent(t).cx);
    }));
}

SIZE CMyEdit::GetMinimumSize() {
    // -1 means that no width was set: datatype 1 then gets 6 characters and the others 4. With
    // 7-pixel characters, 4 of them give 4 * 7 + 2 = 30.
    const int chars = width_chars_ != -1 ? width_chars_ : (datatype_ == 1 ? 6 : 4);
    const auto [w, h] = SkinFontOf(*this, u"control_edit").GetCharSize();
    return SIZE{chars * w + 2, h};
}

SIZE CMyEdit::CalcLayout(int, int) {
    const SIZE s = GetMinimumSize();
    cached_width_ = s.cx;
    cached_height_ = s.cy;
    return s;
}

std::u16string CMyEdit::GetToolTipText() {
    generic_parameter* p = GetParameter();
    return p != nullptr ? p->GetHint() : std::u16string();
}

std::u16string CMyEdit::GetToolTipText(int, int) {
    return GetToolTipText();
}

// A change from outside replaces even half-typed text, and clearing modified_ keeps that text from
// being committed later.
void CMyEdit::OnParamValueChanged() {
    generic_parameter* p = GetParameter();
    if (p != nullptr) show_value(p->GetValueText());
    modified_ = 0;
}

void CMyEdit::OnParamEditableChanged() {
    generic_parameter* p = GetParameter();
    if (p == nullptr) return;
    SetReadOnlyState(!p->IsEditable());
}

void CMyEdit::SetReadOnlyState(bool read_only) {
    // Kept in the flag as well as in the window, since Attach reads the flag when it creates the
    // box.
    SetFlag(VF_EDIT_READ_ONLY, read_only);
    SetReadOnly(read_only);
}

// Changes just what is displayed; the parameter is not written, and with modified_ at 0 a later
// focus loss does not write this text either.
void CMyEdit::SetText(const std::u16string& text) {
    if (EditBox::Exists()) SetWindowText(text);
    modified_ = 0;
}

void CMyEdit::CommitText() {
    if (generic_parameter* p = GetParameter()) {
        p->SetValueFromText(GetWindowText());
        // Read back from the parameter, which may have taken a different value from the one typed.
        show_value(p->GetValueText());
    }
}

void CMyEdit::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (key != VK_ESCAPE) {
        EditBox::OnKeyDown(key, repeat, flags);
        return;
    }
    // Escape drops what was typed: the value that applies is shown again, whole, to edit anew.
    if (generic_parameter* p = GetParameter()) {
        show_value(p->GetValueText());
        // Without this the focus loss would treat the restored text as typed and write it to the
        // parameter.
        modified_ = 0;
        SetSel(0, -1);
    }
}

void CMyEdit::OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) {
    if (ch == 9 || ch == 13) {
        // TAB and RETURN walk the tab order; the focus leaving commits the text.
        const bool shift = GetScreen() != nullptr && (GetScreen()->KeyState() & MK_SHIFT) != 0;
        // Shift+Tab is the one case that passes false; Return ignores Shift.
        CPaintObject::TabWalk(this, ch == 13 || !shift);
        return;
    }
    // A text typed in changes the box (OnEditChange); a control character (Escape's) does not.
    EditBox::OnChar(ch, repeat, flags);
}

void CMyEdit::OnSetFocus(Window* old_focus) {
    EditBox::OnSetFocus(old_focus);
    CVisualOb::SetFocus();
    // The whole value to edit, not the shortened reading.
    focused_ = true;
    // Typed text that is still uncommitted is kept rather than overwritten.
    if (generic_parameter* p = GetParameter(); p != nullptr && modified_ == 0) {
        show_value(p->GetValueText());
        modified_ = 0;
    }
    SetSel(0, -1);
}

void CMyEdit::OnKillFocus(Window* new_focus) {
    EditBox::OnKillFocus(new_focus);
    CWndOb::KillFocus();
    // Cleared before show_value, so the box goes back to the shortened reading.
    focused_ = false;
    if (generic_parameter* p = GetParameter()) {
        // The field shows the value the parameter took (a typed value out of its range
        // takes the range's end), also when that is the value it had.
        if (modified_ != 0) p->SetValueFromText(GetWindowText());
        show_value(p->GetValueText());
    }
    modified_ = 0;
}

void CMyEdit::OnLButtonDown(std::uint32_t flags, int x, int y) {
    EditBox::OnLButtonDown(flags, x, y);
    RequestFocusFromParent();
}
