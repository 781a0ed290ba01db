#include "modules/control/ug_vst_out.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "modules/control/vst_io_host.h"
#include "registry/pin_list_helpers.h"

vst_io_host* FindVstIoHost(TlAudioMaster* master) {
    if (master == nullptr) return nullptr;
    return dynamic_cast<vst_io_host*>(master->Host());
}

ug_vst_out::ug_vst_out() {
    flags |= kPolyphonyBarrier;
}

ug_base* ug_vst_out::CreateInstance() {
    return new (std::nothrow) ug_vst_out();
}

void ug_vst_out::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0);
    module_pins::audio(d, nullptr, u"Audio", DR_IN, u"", u"",
                       pin_flags::linearInput | pin_flags::variablePlug | pin_flags::autoDuplicate);
}

int32_t ug_vst_out::TimerPeriodFor(float sample_rate, int32_t sub_block_size) {
    if (sub_block_size < 1) sub_block_size = 1;
    const double whole_rate = std::floor(static_cast<double>(sample_rate));
    const double sub_blocks = std::floor(whole_rate / (100.0 * sub_block_size));
    // A sub-block longer than 10 ms: service once per sub-block.
    if (!(sub_blocks >= 1.0)) return sub_block_size;
    if (sub_blocks * sub_block_size > 1e9) return sub_block_size;  // absurd rates
    return static_cast<int32_t>(sub_blocks) * sub_block_size;
}

void ug_vst_out::Open() {
    // A "VST Output" placed in the project would take the host's buffers from the plug-in's
    // own output and silence the plug-in: it stays silent itself instead.
    if (extra_) {
        ug_base::Open();
        SetProcessRoutine(&ug_base::ProcessNothing);
        ShowMessage(u"The plug-in's output is the main container's; this module stays silent.");
        return;
    }
    if (!io_host_given_) io_host_ = FindVstIoHost(master);
    if (io_host_ != nullptr) io_host_->RegisterVstOutput(this);
    // Not ug_midi_device::Open: this module picks its own process routine.
    ug_base::Open();
    if (ring_.Capacity() == 0) ring_.Init(kMidiRingBytes);
    audio_plugs_.clear();
    for (UPlug* p : plugs)
        if (p->datatype == UPlug::DT_AUDIO && p->direction == UPlug::DR_IN) audio_plugs_.push_back(p);
    channels_ = static_cast<int32_t>(audio_plugs_.size());
    host_outputs_.reset(new float*[channels_ > 0 ? channels_ : 1]());
    if (channels_ > 0)
        SetProcessRoutine(&ug_vst_out::ChooseOutputRoutine);
    else
        SetProcessRoutine(&ug_base::ProcessNothing);
    if (master != nullptr) {
        timer_period_ = TimerPeriodFor(master->SampleRate(), master->SubBlockSize());
        master->ServiceQueues();
    }
    AddEvent(clock + timer_period_, UET_TIMER_TICK);
}

void ug_vst_out::Close() {
    if (io_host_ != nullptr && !extra_) io_host_->RegisterVstOutput(nullptr);
    ug_base::Close();
}

void ug_vst_out::TakeHostBuffers(float** outputs, int32_t host_count) {
    if (outputs == nullptr || host_count < 0) host_count = 0;
    for (int32_t c = 0; c < channels_; ++c) host_outputs_[c] = c < host_count ? outputs[c] : nullptr;
    // The host says with each call whether it wants its buffers replaced or added to, and may
    // mix the two: the routine follows this block's call, whatever the last block was.
    if (process_function == static_cast<process_routine>(&ug_vst_out::CopyToHost) ||
        process_function == static_cast<process_routine>(&ug_vst_out::AddToHost)) {
        const bool replacing = io_host_ == nullptr || io_host_->IsReplacing();
        SetProcessRoutine(replacing ? &ug_vst_out::CopyToHost : &ug_vst_out::AddToHost);
    }
}

void ug_vst_out::ChooseOutputRoutine(int32_t start, int32_t count) {
    const bool replacing = io_host_ == nullptr || io_host_->IsReplacing();
    if (replacing) {
        SetProcessRoutine(&ug_vst_out::CopyToHost);
        CopyToHost(start, count);
    } else {
        SetProcessRoutine(&ug_vst_out::AddToHost);
        AddToHost(start, count);
    }
}

namespace {

// The host's output buffers never overlap the modules' sample blocks: restrict-qualified
// parameters let the loops vectorise without a run-time overlap test (GCC ignores restrict on
// local pointers).
//
// The host never gets a NaN or an infinity from us: such a sample goes out as silence (0, or
// nothing added), and the loops answer whether there was one. The test rides along with the
// copy as a select and an OR, so the loops stay vectorised.
inline bool CopyFiniteBlock(const float* __restrict from, float* __restrict to, int32_t count) {
    int32_t bad = 0;
    for (int32_t i = 0; i < count; ++i) {  // vectorised (checked by the build)
        const float v = from[i];
        const bool finite = std::fabs(v) <= FLT_MAX;
        to[i] = finite ? v : 0.0f;
        bad |= finite ? 0 : 1;
    }
    return bad != 0;
}

inline bool AddFiniteBlock(const float* __restrict from, float* __restrict to, int32_t count) {
    int32_t bad = 0;
    for (int32_t i = 0; i < count; ++i) {  // vectorised (checked by the build)
        const float v = from[i];
        const bool finite = std::fabs(v) <= FLT_MAX;
        to[i] += finite ? v : 0.0f;
        bad |= finite ? 0 : 1;
    }
    return bad != 0;
}

}  // namespace

void ug_vst_out::CopyToHost(int32_t start, int32_t count) {
    for (int32_t c = 0; c < channels_; ++c) {
        float* to = host_outputs_[c];
        if (to == nullptr) continue;  // no host channel of its own: write nothing
        const float* from = audio_plugs_[c]->GetSamples();
        if (from != nullptr) {
            if (CopyFiniteBlock(from + start, to, count)) replaced_non_finite_ = true;
        } else {
            for (int32_t i = 0; i < count; ++i) to[i] = 0.0f;
        }
        host_outputs_[c] = to + count;
    }
}

void ug_vst_out::AddToHost(int32_t start, int32_t count) {
    for (int32_t c = 0; c < channels_; ++c) {
        float* to = host_outputs_[c];
        if (to == nullptr) continue;
        const float* from = audio_plugs_[c]->GetSamples();
        if (from != nullptr) {
            if (AddFiniteBlock(from + start, to, count)) replaced_non_finite_ = true;
        }
        host_outputs_[c] = to + count;
    }
}

void ug_vst_out::HandleEvent(TessaLoomEvent* e) {
    if (extra_ && (e->type == UET_TIMER_TICK || e->type == UET_EVENT_MIDI)) return;
    switch (e->type) {
        case UET_TIMER_TICK:
            if (master != nullptr) master->ServiceQueues();
            AddEvent(e->time + timer_period_, UET_TIMER_TICK);
            return;
        case UET_EVENT_MIDI:
            // Messages the ring cannot hold are dropped (the ring answers false).
            if (e->parm2 > 0 && e->Data() != nullptr) ring_.Write(e->time, e->Data(), e->parm2);
            return;
        default:
            ug_midi_device::HandleEvent(e);
    }
}
