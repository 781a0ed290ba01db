#include "params/param_info_new.h"

#include <cmath>
#include <cstring>

#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "params/dsp_patch_parameter_base.h"

namespace {

// A host value outside 0..1 is brought into range; a NaN carries no value at all.
bool host_value(float x, float& out) {
    if (std::isnan(x)) return false;
    out = std::fmin(std::fmax(x, 0.0f), 1.0f);
    return true;
}

float entry_float_of_bits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint32_t entry_bits_of_float(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

}  // namespace

float param_info_new::cached_value() const {
    return entry_float_of_bits(cached_.Bits());
}

float param_info_new::GetValue() {
    // The GUI side's value, unless the audio side changed the program since: then the
    // program's value there until the GUI side has taken the change (or the host set another).
    const StampedWord::held gui = cached_.Load();
    const StampedWord::held program = program_value_.Load();
    if (program.stamp != 0 && StampedWord::NotBefore(program.stamp, gui.stamp)) return entry_float_of_bits(program.bits);
    return entry_float_of_bits(gui.bits);
}

void param_info_new::store_cached(float x, uint64_t stamp) {
    cached_.Store(entry_bits_of_float(x), stamp);
}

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
    store_cached(parameter_->GetNormalized(), cached_.Stamp());
    parameter_->SetVstIndex(index);
}

void param_info_new::SetFromHost(float x, uint64_t stamp) {
    float v;
    if (parameter_ == nullptr || !host_value(x, v)) return;
    store_cached(v, stamp);
    host_program_.Store(static_cast<uint32_t>(kSetOnGuiThread), stamp);
    NoteStamp(stamp);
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
    if (ring == nullptr) {
        const uint32_t held = cached_.Stamp();
        store_cached(v, held);
        host_value_.Store(entry_bits_of_float(v), held);
        host_program_.Store(static_cast<uint32_t>(plugin_ != nullptr ? plugin_->HostProgram() : kProgramUnknown), held);
        KeepPending();
        return;
    }
    const uint64_t stamp = ring->NextStamp();
    // The value is for the program the host reads now, whenever the audio side applies it.
    const int32_t program = plugin_ != nullptr ? plugin_->HostProgram() : kProgramUnknown;
    host_value_.Store(entry_bits_of_float(v), stamp);
    host_program_.Store(static_cast<uint32_t>(program), stamp);
    store_cached(v, stamp);
    Enqueue(ring, stamp);
}

void param_info_new::ApplyQueued(TlAudioMaster* master) {
    // The flag first: a host value stored after this point queues the entry again.
    ClearQueued();
    const float x = entry_float_of_bits(host_value_.Bits());
    const auto program = static_cast<int32_t>(host_program_.Bits());
    // A value set on the GUI thread since went to the audio side as a message of its own.
    if (master == nullptr || program == kSetOnGuiThread) return;
    // For no program of its own, a program change the host made after this value, applied
    // already, supersedes it.
    if (program == kProgramUnknown && Stamp() < master->HostParameters().ProgramStamp()) return;
    apply_to_twin(x, program, master);
}

void param_info_new::ReapplyIfNewer(uint64_t stamp, TlAudioMaster* master) {
    if (master == nullptr || Stamp() <= stamp) return;
    const auto program = static_cast<int32_t>(host_program_.Bits());
    if (program == kSetOnGuiThread) return;
    apply_to_twin(entry_float_of_bits(host_value_.Bits()), program, master);
}

void param_info_new::TakeProgramValue(uint64_t stamp, TlAudioMaster* master) {
    auto* twin = master != nullptr ? dynamic_cast<dsp_patch_parameter_base*>(master->FindObject(handle_)) : nullptr;
    if (twin == nullptr) return;
    program_value_.Store(entry_bits_of_float(twin->GetNormalized()), stamp);
}

void param_info_new::ProgramTaken(uint64_t stamp) {
    // A later change held (a host value) stays.
    cached_.Store(cached_.Bits(), stamp);
}

uint64_t param_info_new::RetakeHostValue() {
    const uint64_t host = Stamp();
    if (parameter_ == nullptr || plugin_ == nullptr || host == 0) return 0;
    // The cache holds something newer than the host's value (a report, a program's value), or
    // a program change the GUI side took came after the value: the host's value is superseded.
    if (cached_.Stamp() != static_cast<uint32_t>(host) || host <= plugin_->ProgramCallStamp()) return 0;
    // A value for a program the host has left stays in that program.
    const auto program = static_cast<int32_t>(host_program_.Bits());
    const CPatchManager* manager = parameter_->GetManager();
    if (program >= 0 && manager != nullptr && program != manager->GetProgram()) return 0;
    const uint32_t sent = parameter_->ValuesSent();
    SetFromHost(cached_value(), host);
    return parameter_->ValuesSent() != sent ? host : 0;
}

void param_info_new::apply_to_twin(float x, int32_t program, TlAudioMaster* master) {
    // No twin (the parameter has no audio side, or the graph lacks it): the value is dropped.
    auto* twin = dynamic_cast<dsp_patch_parameter_base*>(master->FindObject(handle_));
    if (twin != nullptr) twin->SetNormalizedFromHost(x, program);
}

void param_info_new::take_audio_value(float x, uint64_t stamp) {
    // What the audio side reports for the current program is what plays once it has caught
    // up with the GUI side (a value of ours it had not read yet is dropped before it gets
    // here), unless a host value set after its report, and after the last program change or
    // state, is still on its way to it. A program change or state the GUI side took after
    // its report did not change this program's value, so it does not outrank the report.
    const uint64_t host = Stamp();
    const uint64_t program = plugin_ != nullptr ? plugin_->ProgramCallStamp() : 0;
    if (host > stamp && host > program) return;
    const uint32_t held = cached_.Stamp();
    store_cached(x, StampedWord::NotBefore(static_cast<uint32_t>(stamp), held) ? stamp : held);
}

void param_info_new::ReportChange(float x) {
    if (x == cached_value()) return;
    // Changes arrive here in the order they were made (the audio side's echoes in the order it
    // made them), each newer than what the cache holds, except where a host call on another
    // thread stored a later value meanwhile: that one stays.
    if (!setting_from_host_) {
        const uint64_t stamp = plugin_ != nullptr ? plugin_->ReportStamp() : cached_.Stamp();
        const CPatchManager* manager = parameter_ != nullptr ? parameter_->GetManager() : nullptr;
        if (parameter_ != nullptr &&
            (parameter_->IsUpdatingFromAudio() || (manager != nullptr && manager->IsTakingProgramFromAudio())))
            take_audio_value(x, stamp);
        else
            store_cached(x, stamp);
    }
    if (parameter_ == nullptr || plugin_ == nullptr) return;
    if (parameter_->IsSuppressingHostReport() || parameter_->IsPrivate()) return;
    if (!parameter_->ReportsWhileHostSets() && (setting_from_host_ || !parameter_->IsAutomatable())) return;
    plugin_->ReportAutomation(index_, x);
}
