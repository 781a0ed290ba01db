#pragma once
// The program entry of the plug-in's VST parameter list: it carries a program change that the
// host makes away from the GUI thread to the audio side, where the main container's audio
// patch manager selects it (and tells the GUI). It is never shown as an automatable
// parameter and answers 0 as its value.
//
// Threads: see vst_parameter.h.

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/StampedWord.h"
#include "params/vst_parameter.h"

class param_info_patch : public vst_parameter {
public:
    std::u16string GetName() override { return u"Program"; }
    std::u16string GetDisplay() override { return {}; }
    std::u16string GetLabel() override { return {}; }
    float GetValue() override { return 0.0f; }
    bool IsAutomatable() override { return false; }
    bool IsPersistent() override { return false; }
    void ApplyQueued(TlAudioMaster* master) override;
    void Attach(vst_parameter_host* plugin, int32_t index) override;
    void SetFromHost(float, uint64_t) override {}
    // `x` is the program number.
    void QueueFromHost(float x, HostParameterRing* ring) override;
    // `stamp`: the host call's number, taken before the call stored anything (0: the ring's
    // next number).
    void QueueProgram(int32_t program, HostParameterRing* ring, uint64_t stamp = 0);
    // [audio] Plays the last program the host queued, with what the host set after it.
    void Replay(TlAudioMaster* master);

    int32_t GetProgram() const { return static_cast<int32_t>(program_.Bits()); }

private:
    // Two host threads queueing programs at once leave the program of the later call, the
    // one whose number the entry keeps.
    StampedWord program_;
    vst_parameter_host* plugin_ = nullptr;
};
