#include "shell/dlg_vst_about.h"

#include "platform/MessageBox.h"

int dlg_vst_about::DoModal() {
    (void)parent_;
    platform::message_box(text_, platform::MB_OK | platform::MB_ICONINFORMATION, u"About");
    return platform::IDOK;
}
