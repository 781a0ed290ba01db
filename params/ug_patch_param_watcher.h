#pragma once
// "TL Patch Parameter Watcher": the hidden sink of values that flow from module outputs into
// patch parameters. Each watched parameter gets one input joined to the output that produces
// its value; every value arriving there is handed to the audio-side parameter, which stores
// it and reports it to the GUI side. One watcher per voice (it is cloned with the first
// voice's modules); values from per-voice modules carry the voice's virtual voice id.
//
// Threads: audio thread; inputs are added while the graph is built.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class dsp_patch_parameter_base;

class ug_patch_param_watcher : public ug_base {
public:
    enum pin : int32_t { PN_MIDI_IN = 0, PN_MIDI_OUT, PN_VOICE_ID, PN_FIRST_WATCHED };

    ug_patch_param_watcher();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void SetupAudioBuffers() override;

    // Build time: adds an input joined to the parameter's own (output) plug.
    void AddWatchedParameter(dsp_patch_parameter_base* parameter);

    const std::vector<dsp_patch_parameter_base*>& Watched() const { return watched_; }
    bool IsFromPerVoiceModule(int32_t i) const {
        return i >= 0 && i < static_cast<int32_t>(per_voice_.size()) &&
               per_voice_[static_cast<std::size_t>(i)];
    }

private:
    std::vector<dsp_patch_parameter_base*> watched_;
    std::vector<bool> per_voice_;
    // Cells of the MIDI pins: a connection stores the output plug's address there, so each
    // instance owns pointer-sized cells of its own.
    struct midi_cells {
        alignas(void*) unsigned char in[sizeof(void*)] = {};
        alignas(void*) unsigned char out[sizeof(void*)] = {};
    } midi_cells_;
    int32_t voice_id_value_ = 0;
};
