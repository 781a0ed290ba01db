/*
 * Asks for a file name when the trigger falls from true to false, and writes the answer to the
 * file name pin. OnTrigger gathers the question from the pins and hands AskForFile a callback that
 * leads to Chosen. The answer may come after this object is gone, so the callback reaches it
 * through the shared cell self_ instead of a plain pointer.
 */
#include "modulepanels/ui_file_dialog.h"

#include <iterator>

#include "document/AskForFile.h"

namespace {

// PinInfo indexes this table by pin number, so the rows must follow the order of the pin enum; the
// assert below checks only their count.
constexpr sdk2_plug_record kFileDialogPins[] = {
    {u"File Name", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"File Extension", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Trigger", DR_OUT, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Save Mode", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
};
static_assert(std::size(kFileDialogPins) == ui_file_dialog::PN_COUNT);

}  // namespace

void ui_file_dialog::Info(module_callback_info& info) {
    info = {"TL FileDialog", u"Sub-Controls/File Dialog", 0x2180};
}

bool ui_file_dialog::PinInfo(int32_t index, sdk2_plug_record& record) {
    if (index < 0 || index >= PN_COUNT) return false;
    record = kFileDialogPins[index];
    return true;
}

CVisualOb* ui_file_dialog::Create(Module_Info*) {
    return new ui_file_dialog();
}

ui_file_dialog::ui_file_dialog(CDocOb* owner)
    : GuiObjectNonVisibleBase(owner), self_(std::make_shared<ui_file_dialog*>(this)) {
    file_name_.Register(this, PN_FILE_NAME, nullptr);
    file_extension_.Register(this, PN_FILE_EXTENSION, nullptr);
    trigger_.Register(this, PN_TRIGGER,
                      new GuiPinUpdateDelegate_A<ui_file_dialog>(this, &ui_file_dialog::OnTrigger));
    save_mode_.Register(this, PN_SAVE_MODE, nullptr);
    SetFlag(VF_FOCUSABLE | VF_HAS_TOOLTIP | VF_STRETCH_ROW | VF_OWNED | VF_KEEP_HEIGHT | VF_STRETCH_COLUMN |
                VF_KEEP_WIDTH | 0x80,
            true);
}

// Clearing the cell also covers a callback that has already locked it and so keeps it alive.
ui_file_dialog::~ui_file_dialog() {
    *self_ = nullptr;
}

void ui_file_dialog::OnTrigger() {
    const bool now = trigger_.GetValue();
    // The trigger values false, true, true, false ask once, at the last step.
    if (trigger_was_ && !now) {
        file_question question;
        question.open = !save_mode_.GetValue();
        question.extension = file_extension_.GetValue();
        question.proposal = file_name_.GetValue();
        std::weak_ptr<ui_file_dialog*> self = self_;
        AskForFile(question, [self](const std::u16string& chosen) {
            std::shared_ptr<ui_file_dialog*> alive = self.lock();
            if (alive != nullptr && *alive != nullptr) (*alive)->Chosen(chosen);
        });
    }
    trigger_was_ = now;
}

void ui_file_dialog::Chosen(const std::u16string& name) {
    // An empty answer keeps the present file name.
    if (!name.empty()) file_name_.SetValue(name);
}
