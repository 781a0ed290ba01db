#include "params/param_info_new.h"

#include <cmath>

#include "params/CPatchManager.h"
#include "engine/TlAudioMaster.h"
#include "params/PatchParameter_base.h"
#include "params/dsp_patch_parameter_base.h"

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
    reported_ = parameter_->GetNormalized();
    parameter_->SetVstIndex(index);
}

float param_info_new::GetNormalizedAt(int32_t program) {
    return parameter_ != nullptr ? parameter_->GetNormalizedAt(program) : 0.0f;
}

bool param_info_new::IgnoresPrograms() {
    return parameter_ != nullptr && parameter_->GetProgramCount() == 1;
}

void param_info_new::TakeHostValue(float x, int32_t program) {
    // A NaN carries no value; the record holds values in range already.
    if (parameter_ == nullptr || std::isnan(x)) return;
    x = std::fmin(std::fmax(x, 0.0f), 1.0f);
    // The audio side plays the value from the record: nothing is sent to it, and the change
    // is neither reported to the host nor written back into the record. Restored even if the
    // parameter throws.
    struct restore {
        param_info_new* e;
        bool updating;
        ~restore() {
            e->setting_from_host_ = false;
            e->parameter_->SetUpdatingFromAudio(updating);
        }
    } guard{this, parameter_->IsUpdatingFromAudio()};
    setting_from_host_ = true;
    parameter_->SetUpdatingFromAudio(true);
    parameter_->SetNormalizedAt(x, program);
}

void param_info_new::PlayHostValue(float x, int32_t program, TlAudioMaster* master) {
    // No twin (the parameter has no audio side): nothing plays; the record keeps the value.
    auto* twin = master != nullptr ? dynamic_cast<dsp_patch_parameter_base*>(master->FindObject(handle_)) : nullptr;
    if (twin != nullptr) twin->SetNormalizedFromHost(x, program);
}

void param_info_new::ReportChange(float x) {
    if (parameter_ == nullptr || plugin_ == nullptr) return;
    const CPatchManager* manager = parameter_->GetManager();
    // What the host reads follows the GUI side's own changes. The host's values (being taken
    // now) and the audio side's reports of its own changes are in the record already, and a
    // program change changes no program's value.
    if (!setting_from_host_ && !parameter_->IsUpdatingFromAudio() &&
        (manager == nullptr || !manager->IsChangingProgram()))
        plugin_->GuiValueChanged(index_, x);
    if (x == reported_) return;
    reported_ = x;
    if (parameter_->IsSuppressingHostReport() || parameter_->IsPrivate()) return;
    if (!parameter_->ReportsWhileHostSets() && (setting_from_host_ || !parameter_->IsAutomatable())) return;
    plugin_->ReportAutomation(index_, x);
}
