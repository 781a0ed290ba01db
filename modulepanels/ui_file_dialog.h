#pragma once
// "TL FileDialog": an invisible panel object that asks the user for a file name when its
// "Trigger" falls (a button's release; a listener writes "Trigger"). It reads the name and
// the file extension from what its "File Name" and "File Extension" pins observe, shows the
// open dialog (the save dialog while "Save Mode" is true), and writes a confirmed choice
// back into what "File Name" observes when the user confirms it (the dialog runs beside the
// host's thread; an answer that arrives after the panel has gone is dropped). The file
// extension sets the dialog's filter. A cancelled dialog changes nothing. GUI thread only.

#include <memory>
#include <string>

#include "document/values/GuiPin.h"
#include "modulepanels/GuiObjectNonVisibleBase.h"
#include "registry/Module_Info.h"

class ui_file_dialog : public GuiObjectNonVisibleBase {
public:
    enum pin { PN_FILE_NAME = 0, PN_FILE_EXTENSION = 1, PN_TRIGGER = 2, PN_SAVE_MODE = 3, PN_COUNT = 4 };

    explicit ui_file_dialog(CDocOb* owner = nullptr);
    ~ui_file_dialog() override;

    // The callback triple of the module type.
    static void Info(module_callback_info& info);
    static bool PinInfo(int32_t index, sdk2_plug_record& record);
    static CVisualOb* Create(Module_Info* type);

private:
    void OnTrigger();
    void Chosen(const std::u16string& name);

    GuiPinIn<std::u16string> file_name_;
    GuiPinIn<std::u16string> file_extension_;
    GuiPinOut<bool> trigger_;
    GuiPinIn<bool> save_mode_;
    bool trigger_was_ = false;
    // Answers find the object through this while it lives.
    std::shared_ptr<ui_file_dialog*> self_;
};
