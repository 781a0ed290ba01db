#pragma once
// The VST parameter entry of one patch parameter of the main container. The host's value
// reaches the GUI-side parameter directly on the GUI thread, or the audio-side twin (found by
// the parameter's handle in the audio master) at the start of the next block; changes of the
// parameter are reported to the host unless they came from the host.
//
// Threads: see vst_parameter.h. The parameter is a GUI-side object: only [gui] operations
// touch it. ApplyQueued uses the handle copied at construction and Attach.

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/StampedWord.h"
#include "params/vst_parameter.h"

class param_info_new : public vst_parameter {
public:
    // `parameter` is not owned and must outlive the entry.
    explicit param_info_new(PatchParameter_base* parameter);

    std::u16string GetName() override;
    std::u16string GetDisplay() override;
    std::u16string GetLabel() override { return {}; }
    float GetValue() override;
    bool IsAutomatable() override { return true; }
    bool IsPersistent() override;
    void ApplyQueued(TlAudioMaster* master) override;
    void ReapplyIfNewer(uint64_t stamp, TlAudioMaster* master) override;
    uint64_t RetakeHostValue() override;
    void Attach(vst_parameter_host* plugin, int32_t index) override;
    void SetFromHost(float x, uint64_t stamp) override;
    void QueueFromHost(float x, HostParameterRing* ring) override;
    void ReportChange(float x) override;

    int32_t GetIndex() const { return index_; }
    PatchParameter_base* GetParameter() const { return parameter_; }
    bool IsSettingFromHost() const { return setting_from_host_; }

private:
    void apply_to_twin(float x, TlAudioMaster* master);
    // Stores the value the host reads as change `stamp`: two threads storing at once leave
    // the later change's value, the one the audio side ends with.
    void store_cached(float x, uint64_t stamp);
    // The audio side's value of the current program as of its ring number `stamp` (its report,
    // or the value of a program it changed to).
    void take_audio_value(float x, uint64_t stamp);

    int32_t index_ = -1;
    PatchParameter_base* parameter_ = nullptr;
    StampedWord cached_;  // the float's bits
    vst_parameter_host* plugin_ = nullptr;
    bool setting_from_host_ = false;  // [gui]
    int32_t handle_ = -1;             // the parameter's handle, also its audio twin's
};
