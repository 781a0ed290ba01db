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
    void TakeProgramValue(uint64_t stamp, TlAudioMaster* master) override;
    void ProgramTaken(uint64_t stamp) override;
    uint64_t RetakeHostValue() override;
    void Attach(vst_parameter_host* plugin, int32_t index) override;
    void SetFromHost(float x, uint64_t stamp) override;
    void QueueFromHost(float x, HostParameterRing* ring) override;
    void ReportChange(float x) override;

    int32_t GetIndex() const { return index_; }
    PatchParameter_base* GetParameter() const { return parameter_; }
    bool IsSettingFromHost() const { return setting_from_host_; }

private:
    // The program of the host's latest value: the program the host read when it set it on
    // another thread, or one of these.
    static constexpr int32_t kProgramUnknown = -1;  // the host named none: the audio side's
    static constexpr int32_t kSetOnGuiThread = -2;  // went to the audio side as a message

    // The value the GUI side holds for the host (cached_ alone).
    float cached_value() const;
    void apply_to_twin(float x, int32_t program, TlAudioMaster* master);
    // Stores the value the host reads as change `stamp`: two threads storing at once leave
    // the later change's value, the one the audio side ends with.
    void store_cached(float x, uint64_t stamp);
    // The audio side's value of the current program as of its ring number `stamp` (its report,
    // or the value of a program it changed to).
    void take_audio_value(float x, uint64_t stamp);

    int32_t index_ = -1;
    PatchParameter_base* parameter_ = nullptr;
    StampedWord cached_;  // the float's bits
    // The audio side's value of the program it changed to, as of that change (see GetValue).
    StampedWord program_value_;
    // The host's latest value set on another thread (the float's bits), and its program.
    StampedWord host_value_;
    StampedWord host_program_{static_cast<uint32_t>(kSetOnGuiThread)};
    vst_parameter_host* plugin_ = nullptr;
    bool setting_from_host_ = false;  // [gui]
    int32_t handle_ = -1;             // the parameter's handle, also its audio twin's
};
