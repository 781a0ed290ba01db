#include "modules/signal/ug_voice_mute.h"

#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/ug_container.h"
#include "registry/pin_list_helpers.h"

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
inline void CopyBlock(const float* __restrict in, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = in[i];
}

}  // namespace

ug_base* ug_voice_mute::CreateInstance() {
    return new ug_voice_mute();
}

void ug_voice_mute::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &in_, u"Signal In", DR_IN, u"0", u"", 0);
    module_pins::value(d, &force_mute_, u"Force Mute", DR_IN, DT_BOOL, u"0", u"", 0);
    module_pins::audio(d, &out_, u"Signal Out", DR_OUT, u"", u"", 0);
    module_pins::value(d, &mute_on_steal_, u"Mute On Steal", DR_IN, DT_BOOL, u"0", u"", 0);
}

bool ug_voice_mute::Passing() const {
    if (force_mute_) return false;
    const Voice* v = container != nullptr ? container->VoiceAt(voice_id) : nullptr;
    if (v == nullptr) return true;  // not in a voice list: nothing to fence off
    if (v->state == Voice::kFree) return false;
    return !(mute_on_steal_ && v->state == Voice::kReleased);
}

void ug_voice_mute::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_voice_mute::Process);
    if (PlugCount() > PN_OUT) GetPlug(PN_OUT)->SetState(clock, ST_RUN);
}

void ug_voice_mute::Process(int32_t start, int32_t count) {
    if (out_ == nullptr) return;
    float* out = out_ + start;
    if (in_ != nullptr && Passing()) {
        CopyBlock(in_ + start, out, count);
    } else {
        for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
    }
}

void ug_voice_mute::Suspend() {
    ug_base::Suspend();
    if (!IsSuspended() || PlugCount() <= PN_OUT) return;
    // The receivers keep reading this block while the voice sleeps: leave it silent.
    UPlug* out = GetPlug(PN_OUT);
    if (float* s = out->GetSamples()) {
        for (int32_t i = 0; i < SubBlockSize(); ++i) s[i] = 0.0f;
    }
    out->SetState(clock, ST_STATIC);
}

void ug_voice_mute::Resume() {
    const bool was_suspended = IsSuspended();
    ug_base::Resume();
    if (was_suspended && PlugCount() > PN_OUT) GetPlug(PN_OUT)->SetState(clock, ST_RUN);
}
