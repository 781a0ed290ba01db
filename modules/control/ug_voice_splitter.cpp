/*
 * Copies the input block to one output plug, chosen at Open. OnPlugStateChange passes the input's
 * state on to that plug and installs ProcessCopy while the input runs; otherwise ProcessCopyStatic
 * copies until sleep_countdown runs out, then sleeps.
 */
#include "modules/control/ug_voice_splitter.h"

#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_voice_splitter::ug_voice_splitter() {
    SetProcessRoutine(&ug_voice_splitter::ProcessCopy);
}

ug_base* ug_voice_splitter::CreateInstance() {
    return new (std::nothrow) ug_voice_splitter();
}

void ug_voice_splitter::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &input_, u"Input", DR_IN, u"0", u"", 0);
    module_pins::audio(d, nullptr, u"Output", DR_OUT, u"", u"", 0x48);
}

void ug_voice_splitter::Open() {
    ug_base::Open();
    output_count_ = PlugCount() - PN_FIRST_OUTPUT;
    copy_index_ = 0;
    // Counts the clones ahead of this one: the clone master gets 0 and plug 1, the third copy gets
    // 2 and plug 3.
    for (const ug_base* m = GetCloneMaster(); m != nullptr && m != this; m = m->next_clone) ++copy_index_;
    SetProcessRoutine(&ug_base::SleepWhenIdle);
    SelectOutput();
}

void ug_voice_splitter::SelectOutput() {
    // With two outputs, copy 2 stops here; its selected_output_ stays null, so OnPlugStateChange
    // returns early and the copy stays asleep.
    if (output_count_ < 1 || copy_index_ >= output_count_) return;
    selected_plug_index_ = copy_index_ + PN_FIRST_OUTPUT;
    selected_output_ = GetPlug(selected_plug_index_);
    output_ = selected_output_->GetSamples();
}

void ug_voice_splitter::OnPlugStateChange(int64_t time, UPlug*, int32_t state) {
    if (selected_output_ == nullptr) return;
    selected_output_->SetState(time, state);
    if (state == ST_RUN) {
        SetProcessRoutine(&ug_voice_splitter::ProcessCopy);
    } else {
        SetProcessRoutine(&ug_voice_splitter::ProcessCopyStatic);
        // The settled value must still be written through the output block, so sleep waits for the
        // countdown.
        ResetSleepCountdown();
    }
}

void ug_voice_splitter::ProcessCopy(int32_t start, int32_t count) {
    if (output_ == nullptr) return;
    float* __restrict out = output_ + start;
    if (input_ == nullptr) {
        for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
        return;
    }
    const float* __restrict in = input_ + start;
    for (int32_t i = 0; i < count; ++i) out[i] = in[i];
}

void ug_voice_splitter::ProcessCopyStatic(int32_t start, int32_t count) {
    ProcessCopy(start, count);
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
