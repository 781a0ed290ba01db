/*
 * Passes each user action to the logic object, which holds the assignment, and then copies that
 * object's state back into the controls. Refresh is the single way back, so a new kind or number
 * shows up in whichever fields the logic says are shown. OK and Cancel each tell the logic first
 * and close the window after.
 */
#include "panel/AssignControllerWindow.h"

#include <algorithm>

#include "params/ControllerRoutines.h"
#include "platform/Text.h"

AssignControllerWindow::AssignControllerWindow(IGuiHost* host, int32_t handle)
    : DialogWindow(u"Assign Controller", 252, 159), logic_(host, handle) {
    AddControl(kOk, kind::default_button, 195, 7, 50, 14, u"OK");
    AddControl(kCancel, kind::button, 195, 24, 50, 14, u"Cancel");
    control& kinds = AddControl(kKindList, kind::list, 17, 18, 98, 124);
    for (const auto& row : dlg_assign_controller::kRows) kinds.items.push_back(row.text);
    AddControl(kNameList, kind::list, 121, 49, 124, 93).items = GetControllerNameTable();
    AddControl(kNumber, kind::edit, 138, 60, 46, 13);
    AddControl(kSpin, kind::updown, 186, 60, 17, 14);
    SetBuddy(kSpin, kNumber);
    AddControl(kTemplate, kind::edit, 121, 92, 124, 14);
    logic_.SetUpdateCallback([this] { Refresh(); });
    logic_.Open();
    // Fills the controls from the opened logic, whether or not Open ran the callback.
    Refresh();
}

// `typing` is the id of the edit field in use, whose text is left alone so that the user's
// half-typed input is not overwritten. The default -1 matches no control, so both fields are
// rewritten.
void AssignControllerWindow::Refresh(int typing) {
    SetSelection(kKindList, logic_.Row());
    ShowControl(kNameList, logic_.NameListShown());
    SetSelection(kNameList, logic_.NameSelection());
    ShowControl(kNumber, logic_.NumberShown());
    ShowControl(kSpin, logic_.NumberShown());
    if (typing != kNumber) SetText(kNumber, platform::uformat("%d", logic_.Number()));
    ShowControl(kTemplate, logic_.TemplateShown());
    if (typing != kTemplate) SetText(kTemplate, logic_.ShownTemplate());
}

void AssignControllerWindow::OnButton(int id) {
    if (id == kOk) {
        logic_.Ok();
        Close();
    } else if (id == kCancel) {
        CancelDialog();
    }
}

void AssignControllerWindow::CancelDialog() {
    logic_.Cancel();
    Close();
}

void AssignControllerWindow::OnListSelect(int id, int index) {
    if (id == kKindList)
        logic_.SelectKind(index);
    else if (id == kNameList)
        logic_.SelectControllerName(index);
    Refresh();
}

std::optional<int32_t> AssignControllerWindow::ParseNumber(const std::u16string& text) {
    // Blanks around the digits are allowed; anything else is no number.
    std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) return std::nullopt;
    const std::size_t last = text.find_last_not_of(u' ');
    int32_t number = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const char16_t c = text[i];
        // A blank between digits lies inside first..last and is refused here: "1 2" is no number.
        if (c < u'0' || c > u'9') return std::nullopt;
        // Capping at every digit keeps the product within 163839, so a long text cannot overflow:
        // "99999" goes 9, 99, 999, 9999, 16383.
        number = std::min<int32_t>(number * 10 + (c - u'0'), 16383);
    }
    return number;
}

void AssignControllerWindow::OnEditChange(int id, const std::u16string& text) {
    if (id == kNumber) {
        // While typing, a number applies at once; a text that is no number applies nothing
        // (the number before it stays), and the field shows what applies once it is left.
        if (const std::optional<int32_t> number = ParseNumber(text)) logic_.SetNumber(*number);
    } else if (id == kTemplate) {
        logic_.SetTemplateText(text);
    }
    Refresh(id);
}

void AssignControllerWindow::OnEditLeft(int id) {
    if (id == kNumber && !IsClosed()) Refresh();
}

void AssignControllerWindow::OnUpDown(int id, int delta) {
    if (id != kSpin) return;
    // Steps from the number that applies, not from the field's text, so after "abc" the arrows
    // continue from the last valid number.
    logic_.SetNumber(logic_.Number() + delta);
    Refresh();
}
