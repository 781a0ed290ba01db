#pragma once
// "TL FileDialog": an invisible panel object that asks the user for a file name when its
// "Trigger" falls (a button's release; a listener writes "Trigger"). It reads the name and
// the file extension from what its "File Name" and "File Extension" pins observe, shows the
// open dialog (the save dialog while "Save Mode" is true), and writes a confirmed choice
// back into what "File Name" observes. A cancelled dialog changes nothing. GUI thread only.

#include <string>

#include "document/values/GuiPin.h"
#include "modulepanels/GuiObjectNonVisibleBase.h"
#include "registry/Module_Info.h"

class ui_file_dialog : public GuiObjectNonVisibleBase {
public:
    enum pin { PN_FILE_NAME = 0, PN_FILE_EXTENSION = 1, PN_TRIGGER = 2, PN_SAVE_MODE = 3, PN_COUNT = 4 };

    explicit ui_file_dialog(CDocOb* owner = nullptr);

    // The platform's dialog: `open` false asks for the save form; `name` holds the proposal
    // and receives the choice; answers true when the user confirmed. The shell connects it
    // at start-up; without it every request counts as cancelled.
    using run_dialog_fn = bool (*)(bool open, std::u16string_view extension, std::u16string& name);
    static void SetDialog(run_dialog_fn run);

    // The callback triple of the module type.
    static void Info(module_callback_info& info);
    static bool PinInfo(int32_t index, sdk2_plug_record& record);
    static CVisualOb* Create(Module_Info* type);

private:
    void OnTrigger();

    GuiPinIn<std::u16string> file_name_;
    GuiPinIn<std::u16string> file_extension_;
    GuiPinOut<bool> trigger_;
    GuiPinIn<bool> save_mode_;
    bool trigger_was_ = false;
};
