#include "params/param_info_new.h"

#include <cmath>

#include "params/PatchParameter_base.h"
#include "params/dsp_patch_parameter_base.h"

namespace {

// A host value outside 0..1 is brought into range; a NaN carries no value at all.
bool host_value(float x, float& out) {
    if (std::isnan(x)) return false;
    out = std::fmin(std::fmax(x, 0.0f), 1.0f);
    return true;
}

}  // namespace

param_info_new::param_info_new(PatchParameter_base* parameter)
    : parameter_(parameter), handle_(parameter != nullptr ? parameter->GetHandle() : -1) {}

std::u16string param_info_new::GetName() {
    return parameter_ != nullptr ? parameter_->GetName() : std::u16string();
}

std::u16string param_info_new::GetDisplay() {
    return parameter_ != nullptr ? parameter_->GetValueText() : std::u16string();
}

bool param_info_new::IsPersistent() {
    return parameter_ != nullptr && parameter_->IsPersistent();
}

void param_info_new::Attach(vst_parameter_host* plugin, int32_t index) {
    plugin_ = plugin;
    index_ = index;
    if (parameter_ == nullptr) return;
    handle_ = parameter_->GetHandle();
    cached_.store(parameter_->GetNormalized(), std::memory_order_release);
    parameter_->SetVstIndex(index);
}

void param_info_new::SetFromHost(float x) {
    float v;
    if (parameter_ == nullptr || !host_value(x, v)) return;
    cached_.store(v, std::memory_order_release);
    // The parameter notifies its clients, and the report back to the host is skipped while
    // this flag is up. Restored even if the parameter throws.
    struct restore {
        bool& flag;
        ~restore() { flag = false; }
    } guard{setting_from_host_};
    setting_from_host_ = true;
    parameter_->SetNormalized(v);
}

void param_info_new::QueueFromHost(float x, HostParameterRing* ring) {
    float v;
    if (!host_value(x, v)) return;
    cached_.store(v, std::memory_order_release);
    if (ring == nullptr)
        KeepPending();
    else
        Enqueue(ring);
}

void param_info_new::ApplyQueued(TlAudioMaster* master) {
    // The flag first: a host value stored after this point queues the entry again.
    ClearQueued();
    const float x = cached_.load(std::memory_order_acquire);
    if (master == nullptr) return;
    // A program change the host made after this value has been applied already: the
    // program's value stands.
    if (Stamp() < master->HostParameters().ProgramStamp()) return;
    apply_to_twin(x, master);
}

void param_info_new::ReapplyIfNewer(uint64_t stamp, TlAudioMaster* master) {
    if (master == nullptr || Stamp() <= stamp) return;
    apply_to_twin(cached_.load(std::memory_order_acquire), master);
}

void param_info_new::apply_to_twin(float x, TlAudioMaster* master) {
    // No twin (the parameter has no audio side, or the graph lacks it): the value is dropped.
    auto* twin = dynamic_cast<dsp_patch_parameter_base*>(master->FindObject(handle_));
    if (twin != nullptr) twin->SetNormalizedFromHost(x);
}

void param_info_new::ReportChange(float x) {
    if (x == cached_.load(std::memory_order_acquire)) return;
    cached_.store(x, std::memory_order_release);
    if (parameter_ == nullptr || plugin_ == nullptr) return;
    if (parameter_->IsSuppressingHostReport() || parameter_->IsPrivate()) return;
    if (!parameter_->ReportsWhileHostSets() && (setting_from_host_ || !parameter_->IsAutomatable())) return;
    plugin_->CallHost(kAudioMasterAutomate, index_, 0, nullptr, x);
}
