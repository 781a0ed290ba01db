#include "params/param_info_patch.h"

#include <cmath>

#include "params/dsp_patch_manager.h"

void param_info_patch::Attach(vst_parameter_host* plugin, int32_t) {
    plugin_ = plugin;
}

void param_info_patch::QueueFromHost(float x, HostParameterRing* ring) {
    // Program numbers come as whole numbers; anything else is not a program.
    if (!std::isfinite(x) || x < 0.0f || x > 2147483520.0f) return;
    QueueProgram(static_cast<int32_t>(x), ring);
}

void param_info_patch::QueueProgram(int32_t program, HostParameterRing* ring, uint64_t stamp) {
    if (ring == nullptr) {
        program_.Store(static_cast<uint32_t>(program), program_.Stamp());
        KeepPending();
        return;
    }
    if (stamp == 0) stamp = ring->NextStamp();
    program_.Store(static_cast<uint32_t>(program), stamp);
    Enqueue(ring, stamp);
}

void param_info_patch::ApplyQueued(TlAudioMaster* master) {
    ClearQueued();
    Replay(master);
}

void param_info_patch::Replay(TlAudioMaster* master) {
    const auto program = static_cast<int32_t>(program_.Bits());
    const uint64_t stamp = Stamp();
    dsp_patch_manager* manager = plugin_ != nullptr ? plugin_->GetMainDspPatchManager() : nullptr;
    if (manager == nullptr) return;
    // Dropped there when a program change made later (on the GUI thread) has played already.
    manager->OnMidiProgramChange(program, stamp);
    if (master == nullptr) return;
    // Host values set after this program change must win over the program's values, whatever
    // their place in the ring.
    plugin_->ReapplyHostValuesAfter(stamp, master);
}
