#pragma once
// The VST parameter entry of one patch parameter of the main container: it shows the host the
// parameter's name and text, hands the GUI-side parameter the host's values (taken from the
// plug-in's record, see vst_parameter.h) and reports the parameter's changes to the host
// unless they came from the host.
//
// Threads: GUI thread only (see vst_parameter.h).

#include <cstdint>
#include <string>

#include "params/vst_parameter.h"

class param_info_new : public vst_parameter {
public:
    // `parameter` is not owned and must outlive the entry.
    explicit param_info_new(PatchParameter_base* parameter);

    std::u16string GetName() override;
    std::u16string GetDisplay() override;
    std::u16string GetLabel() override { return {}; }
    bool IsAutomatable() override { return true; }
    bool IsPersistent() override;
    void Attach(vst_parameter_host* plugin, int32_t index) override;
    float GetNormalizedAt(int32_t program) override;
    bool IgnoresPrograms() override;
    int32_t GetHandle() const override { return handle_; }
    void TakeHostValue(float x, int32_t program) override;
    void PlayHostValue(float x, int32_t program, TlAudioMaster* master) override;
    void ReportChange(float x) override;

    int32_t GetIndex() const { return index_; }
    PatchParameter_base* GetParameter() const { return parameter_; }
    bool IsSettingFromHost() const { return setting_from_host_; }

private:
    int32_t index_ = -1;
    PatchParameter_base* parameter_ = nullptr;
    vst_parameter_host* plugin_ = nullptr;
    // The value the host was last told of, or took itself: an equal change is not reported.
    float reported_ = 0.0f;
    bool setting_from_host_ = false;
    int32_t handle_ = -1;  // the parameter's handle, also its audio twin's
};
