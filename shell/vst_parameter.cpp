/*
 * Carries a parameter value from the host's threads to the audio thread through one atomic slot,
 * so changes that arrive while the entry waits in the ring collapse into the last one. Queue
 * stores the value before it raises the waiting flag, and ApplyOnAudioThread clears that flag
 * before it reads the value. StorePending parks a value until StartPending can hand it to Queue.
 */
#include "shell/vst_parameter.h"

#include "platform/vst2/AEffect.h"
#include "shell/TlVst.h"

void vst_parameter::Bind(TlVst* owner, int32_t index) {
    owner_ = owner;
    index_ = index;
    SetCached(CurrentValue());
    OnBound();
}

void vst_parameter::SetFromHost(float value) {
    SetCached(value);
    ApplyFromHost(value);
}

bool vst_parameter::Queue(float value, TlAudioMaster* master) {
    SetCached(value);
    queued_.store(value, std::memory_order_seq_cst);
    if (master == nullptr) return false;
    if (waiting_.exchange(true, std::memory_order_seq_cst)) return true;  // already in the ring
    if (master->QueueHostParameter(this)) return true;
    waiting_.store(false, std::memory_order_release);  // ring full: the next change tries again
    return false;
}

void vst_parameter::StorePending(float value) {
    SetCached(value);
    queued_.store(value, std::memory_order_release);
    pending_.store(true, std::memory_order_release);
}

bool vst_parameter::StartPending(TlAudioMaster* master) {
    if (!pending_.exchange(false, std::memory_order_acq_rel)) return false;
    Queue(queued_.load(std::memory_order_acquire), master);
    return true;
}

void vst_parameter::ReportChange(int32_t index, float value) {
    // SetFromHost caches before it applies, so a report of that same value stops here.
    if (value == GetCachedValue()) return;
    SetCached(value);
    if (owner_ != nullptr) owner_->callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void vst_parameter::ApplyOnAudioThread(TlAudioMaster* master) {
    // Flag first, then the value: a Queue between the two either is read here or pushes again.
    waiting_.exchange(false, std::memory_order_seq_cst);
    ApplyOnDsp(master, queued_.load(std::memory_order_seq_cst));
}
