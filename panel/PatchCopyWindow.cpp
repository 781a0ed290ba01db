/*
 * Connects the dialog's controls to the dlg_patch_mgr held in logic_. The constructor lays out the
 * controls and fills both fields from it, typed edits go into it as raw text, and the up-down
 * controls step a parsed value and write it to both sides. Copy relies on logic_ to accept or
 * refuse the range and shows its error text on refusal.
 */
#include "panel/PatchCopyWindow.h"

#include <algorithm>

#include "platform/MessageBox.h"
#include "platform/Text.h"

PatchCopyWindow::PatchCopyWindow(CUG_with_patches* module) : DialogWindow(u"Patch Copy", 186, 86), logic_(module) {
    AddControl(kCopy, kind::default_button, 78, 42, 42, 16, u"Copy ->");
    AddControl(kFirst, kind::edit, 130, 38, 38, 12);
    AddControl(kLast, kind::edit, 130, 54, 38, 12);
    AddControl(kFirstSpin, kind::updown, 169, 36, 11, 16);
    AddControl(kLastSpin, kind::updown, 169, 52, 11, 16);
    SetBuddy(kFirstSpin, kFirst);
    SetBuddy(kLastSpin, kLast);
    AddControl(-1, kind::text, 131, 28, 40, 8, u"To Range");
    AddControl(-2, kind::text, 7, 44, 66, 10, u"Copy Current Patch");
    AddControl(kCancel, kind::button, 129, 7, 50, 14, u"Cancel");
    logic_.Open();
    SetText(kFirst, logic_.FirstText());
    SetText(kLast, logic_.LastText());
}

void PatchCopyWindow::OnButton(int id) {
    if (id == kCancel) {
        logic_.Cancel();
        Close();
    } else if (id == kCopy) {
        if (logic_.Copy())
            Close();
        else
            platform::message_box(logic_.Error(), platform::MB_OK | platform::MB_ICONWARNING, u"Patch Copy");
    }
}

void PatchCopyWindow::OnEditChange(int id, const std::u16string& text) {
    if (id == kFirst) logic_.SetFirstText(text);
    if (id == kLast) logic_.SetLastText(text);
}

void PatchCopyWindow::OnUpDown(int id, int delta) {
    const bool first = id == kFirstSpin;
    const std::u16string& text = first ? logic_.FirstText() : logic_.LastText();
    // Reads leading digits only: "12x" gives 12 and an empty field 0. Capping at 1000 on each step
    // keeps a long digit string from overflowing int; the clamp then brings the stepped value into
    // the allowed range.
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        value = std::min(value * 10 + (c - u'0'), 1000);
    }
    value = std::clamp(value + delta, static_cast<int>(dlg_patch_mgr::kLowest), static_cast<int>(dlg_patch_mgr::kHighest));
    const std::u16string shown = platform::uformat("%d", value);
    // Logic and field are both set, so Copy works with the number on display.
    if (first) {
        logic_.SetFirstText(shown);
        SetText(kFirst, shown);
    } else {
        logic_.SetLastText(shown);
        SetText(kLast, shown);
    }
}
