#include "modulepanels/ui_file_dialog.h"

#include <atomic>
#include <iterator>

namespace {

constexpr sdk2_plug_record kPins[] = {
    {u"File Name", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"File Extension", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Trigger", DR_OUT, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Save Mode", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
};
static_assert(std::size(kPins) == ui_file_dialog::PN_COUNT);

std::atomic<ui_file_dialog::run_dialog_fn> g_dialog{nullptr};

}  // namespace

void ui_file_dialog::SetDialog(run_dialog_fn run) {
    g_dialog.store(run);
}

void ui_file_dialog::Info(module_callback_info& info) {
    info = {"TL FileDialog", u"Sub-Controls/File Dialog", 0x2180};
}

bool ui_file_dialog::PinInfo(int32_t index, sdk2_plug_record& record) {
    if (index < 0 || index >= PN_COUNT) return false;
    record = kPins[index];
    return true;
}

CVisualOb* ui_file_dialog::Create(Module_Info*) {
    return new ui_file_dialog();
}

ui_file_dialog::ui_file_dialog(CDocOb* owner) : GuiObjectNonVisibleBase(owner) {
    file_name_.Register(this, PN_FILE_NAME, nullptr);
    file_extension_.Register(this, PN_FILE_EXTENSION, nullptr);
    trigger_.Register(this, PN_TRIGGER,
                      new GuiPinUpdateDelegate_A<ui_file_dialog>(this, &ui_file_dialog::OnTrigger));
    save_mode_.Register(this, PN_SAVE_MODE, nullptr);
    SetFlag(VF_FOCUSABLE | VF_HAS_TOOLTIP | VF_STRETCH_ROW | VF_OWNED | VF_KEEP_HEIGHT | VF_STRETCH_COLUMN |
                VF_KEEP_WIDTH | 0x80,
            true);
}

void ui_file_dialog::OnTrigger() {
    const bool now = trigger_.GetValue();
    if (trigger_was_ && !now) {
        std::u16string name = file_name_.GetValue();
        const std::u16string extension = file_extension_.GetValue();
        const run_dialog_fn run = g_dialog.load();
        if (run != nullptr && run(!save_mode_.GetValue(), extension, name)) file_name_.SetValue(name);
    }
    trigger_was_ = now;
}
