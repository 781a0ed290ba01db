#include "params/param_info_patch.h"

#include <cmath>

#include "params/dsp_patch_manager.h"

void param_info_patch::Attach(vst_parameter_host* plugin, int32_t) {
    plugin_ = plugin;
}

void param_info_patch::QueueFromHost(float x, TlAudioMaster* master) {
    // Program numbers come as whole numbers; anything else is not a program.
    if (!std::isfinite(x) || x < 0.0f || x > 2147483520.0f) return;
    QueueProgram(static_cast<int32_t>(x), master);
}

void param_info_patch::QueueProgram(int32_t program, TlAudioMaster* master) {
    program_.store(program, std::memory_order_release);
    if (master == nullptr)
        KeepPending();
    else
        Enqueue(master);
}

void param_info_patch::ApplyQueued(TlAudioMaster*) {
    ClearQueued();
    const int32_t program = program_.load(std::memory_order_acquire);
    dsp_patch_manager* manager = plugin_ != nullptr ? plugin_->GetMainDspPatchManager() : nullptr;
    if (manager != nullptr) manager->OnMidiProgramChange(program);
}
