/*
 * Lays out the about box and keeps its text twice: text_ is what DoModal reports, the control's
 * copy is what the window shows.
 */
#include "shell/dlg_vst_about.h"

#include "platform/MessageBox.h"

dlg_vst_about::dlg_vst_about() : DialogWindow(u"About", 186, 167) {
    AddControl(kTextControl, kind::note, 7, 7, 172, 139);
    AddControl(kOk, kind::default_button, 160, 151, 23, 14, u"OK");
    AddControl(-1, kind::text, 4, 153, 150, 8, u"VST Plugin Technology by Steinberg");
}

void dlg_vst_about::SetText(const std::u16string& text) {
    text_ = text;
    // Qualified because this class's one-argument SetText hides the base's.
    DialogWindow::SetText(kTextControl, text);
}

int dlg_vst_about::DoModal() {
    platform::message_box(text_, platform::MB_OK | platform::MB_ICONINFORMATION, u"About");
    return platform::IDOK;
}

void dlg_vst_about::OnButton(int id) {
    if (id == kOk) Close();
}
