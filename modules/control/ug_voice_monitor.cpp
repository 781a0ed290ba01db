#include "modules/control/ug_voice_monitor.h"

#include <cstdint>
#include <new>

#include "engine/EventProcessor.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/ug_container.h"

namespace {
// Samples after a release during which the voice still counts as held (the gate falls 3
// samples after the note-off).
constexpr int64_t kReleaseGrace = 3;
}  // namespace

ug_voice_monitor::ug_voice_monitor() {
    sort_order = 0;
}

ug_base* ug_voice_monitor::CreateInstance() {
    return new (std::nothrow) ug_voice_monitor();
}

ug_base* ug_voice_monitor::CloneForVoice(CUGLookupList* clones) {
    Voice* newest = nullptr;
    if (container != nullptr && container->VoiceCount() > 0) newest = container->VoiceAt(container->VoiceCount() - 1);
    ug_base* copy = ug_base::CloneForVoice(clones);
    if (auto* m = dynamic_cast<ug_voice_monitor*>(copy)) m->voice_ = newest;
    return copy;
}

void ug_voice_monitor::Open() {
    ug_adder2::Open();
    // Without a voice given by the allocator, the monitor of voice 0 finds it by position.
    if (voice_ == nullptr && container != nullptr) {
        for (int32_t i = 0; i < container->VoiceCount() && voice_ == nullptr; ++i) {
            Voice* v = container->VoiceAt(i);
            for (ug_base* m : v->modules) {
                if (m == this) {
                    voice_ = v;
                    break;
                }
            }
        }
    }
    watched_.clear();
    for (int32_t i = PN_FIRST_IN; i < PlugCount(); ++i) {
        const UPlug* in = plugs[static_cast<std::size_t>(i)];
        const UPlug* from = in->IsConnected() ? in->connections.front()->from : nullptr;
        if (from != nullptr && from->owner != nullptr && (from->owner->flags & kVoiceMute) &&
            from->owner->PlugCount() > 0) {
            watched_.push_back(from->owner->GetPlug(0));
        } else {
            watched_.push_back(in);
        }
    }
    SetProcessRoutine(&ug_voice_monitor::Watch);
    input_state_ = ST_RUN;
    deactivated_ = false;
}

// Stream states are read at the sub-block end (Watch); the adder's summing is never used.
void ug_voice_monitor::OnPlugStateChange(int64_t, UPlug*, int32_t) {}

void ug_voice_monitor::UpdateInputState() {
    int32_t state = 0;
    for (const UPlug* p : watched_) {
        if (p->state == ST_RUN) {
            state = ST_RUN;
            break;
        }
    }
    if (state == input_state_) return;
    input_state_ = state;
    hold_countdown_ = SubBlockSize();
}

void ug_voice_monitor::Watch(int32_t start, int32_t count) {
    if (start + count != SubBlockSize()) return;
    UpdateInputState();
    if (voice_ == nullptr) return;
    // A voice played again after its deactivate starts over: its next release is deactivated
    // before it is suspended.
    if (voice_->release_time == Voice::kHeld) deactivated_ = false;
    if (input_state_ != 0) return;
    hold_countdown_ -= count;
    const int64_t now = clock + count;
    if (voice_->release_time >= now - kReleaseGrace) return;  // held, or just released
    ug_base* controller = voice_->controller;
    if (controller == nullptr) return;
    const auto voice_bits = static_cast<int64_t>(reinterpret_cast<intptr_t>(voice_));
    if (!deactivated_) {
        const int64_t due = master != nullptr ? master->SubBlockEnd() : now;
        controller->AddEvent(due, UET_DEACTIVATE_VOICE, 0, 0, voice_bits);
        deactivated_ = true;
    } else if (hold_countdown_ < 0) {
        controller->AddEvent(now, UET_SUSPEND, 0, 0, voice_bits);
        deactivated_ = false;
    }
}
