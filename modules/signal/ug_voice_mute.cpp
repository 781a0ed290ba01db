#include "modules/signal/ug_voice_mute.h"

#include <algorithm>

#include "engine/EventProcessor.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/ug_container.h"
#include "platform/conversion.h"
#include "registry/pin_list_helpers.h"

namespace {

// How long a stolen voice takes to fade out: short enough to free it almost at once, long
// enough that the cut is not heard as a click.
constexpr int32_t kStealFadeMs = 3;

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
inline void CopyBlock(const float* __restrict in, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = in[i];
}

// out = in x a gain falling by `step` a sample from `gain`.
inline void FadeBlock(const float* __restrict in, float* __restrict out, int32_t count, float gain, float step) {
    for (int32_t i = 0; i < count; ++i) out[i] = in[i] * (gain - step * static_cast<float>(i));
}

inline void ClearBlock(float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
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
    fade_length_ = std::max(1, MillisecondsToSamples(kStealFadeMs, static_cast<int32_t>(GetSampleRate())));
    suspend_asked_for_ = -1;
}

void ug_voice_mute::Process(int32_t start, int32_t count) {
    if (out_ == nullptr) return;
    float* out = out_ + start;
    if (in_ != nullptr && !force_mute_ && mute_on_steal_ && container != nullptr) {
        // The allocator releases a voice at a sample inside the sub-block that this stretch
        // may cover whole: the voice's release time says where the silence begins.
        const Voice* v = container->VoiceAt(voice_id);
        if (v != nullptr && v->state == Voice::kReleased) {
            ProcessStolen(*v, start, count);
            return;
        }
    }
    if (in_ != nullptr && Passing()) {
        CopyBlock(in_ + start, out, count);
    } else {
        ClearBlock(out, count);
    }
}

void ug_voice_mute::ProcessStolen(const Voice& v, int32_t start, int32_t count) {
    const float* in = in_ + start;
    float* out = out_ + start;
    const int32_t passing = static_cast<int32_t>(std::clamp<int64_t>(v.release_time - clock, 0, count));
    CopyBlock(in, out, passing);
    // Samples since the release at the first sample after those.
    const int64_t into_fade = clock + passing - v.release_time;
    const int32_t fading =
        static_cast<int32_t>(std::clamp<int64_t>(fade_length_ - into_fade, 0, count - passing));
    const float step = 1.0f / static_cast<float>(fade_length_);
    FadeBlock(in + passing, out + passing, fading, 1.0f - step * static_cast<float>(into_fade), step);
    ClearBlock(out + passing + fading, count - passing - fading);

    // Silent for good: a key waiting for a voice takes this one now rather than after the
    // release that still runs, unheard, inside it.
    const int64_t end = clock + count;
    if (start + count != SubBlockSize() || end < v.release_time + fade_length_) return;
    if (suspend_asked_for_ == v.release_time || !container->HasPendingNotes()) return;
    Voice* voice = container->VoiceAt(voice_id);
    if (voice == nullptr || voice->controller == nullptr) return;
    suspend_asked_for_ = v.release_time;
    voice->controller->AddEvent(end, UET_SUSPEND, 0, 0,
                                static_cast<int64_t>(reinterpret_cast<intptr_t>(voice)));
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
