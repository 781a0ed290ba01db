#pragma once
// "TL Patch Parameter Setter": the hidden source of values that flow from a container's patch
// parameters into module inputs. Three fixed per-voice outputs ("VoiceActive", "VoiceId",
// "Gate") are driven by the voice allocator; the audio-side parameters append one output per
// parameter that feeds module inputs. A value sent for one voice reaches only the modules of
// that voice.
//
// Threads: audio thread; outputs are appended while the graph is built.

#include <cstdint>
#include <vector>

#include "engine/VoiceList.h"
#include "engine/ug_base.h"

class dsp_patch_host;

class ug_patch_param_setter : public ug_base, public voice_parameter_target {
public:
    enum pin : int32_t {
        PN_MIDI_IN = 0,
        PN_MIDI_OUT,
        PN_VOICE_ACTIVE,
        PN_VOICE_ID,
        PN_GATE,
        PN_FIRST_PARAMETER
    };

    ug_patch_param_setter();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void HandleEvent(TessaLoomEvent* e) override;
    void Open() override;

    // The container whose voices this setter feeds (set by the container that made it).
    void SetHost(dsp_patch_host* host) { host_ = host; }
    // A new output plug of `datatype` for a parameter (build time); answers it.
    UPlug* AddParameterOutput(int32_t datatype);

    // The voice allocator's per-voice values (voice_parameter_target).
    void SetVoiceActive(int64_t time, int32_t voice, float value) override;
    void SetVoiceId(int64_t time, int32_t voice, int32_t value) override;
    void SetVoiceGate(int64_t time, int32_t voice, float value) override;

private:
    void send_to_voice(int64_t time, int32_t plug_index, int32_t voice, int32_t datatype, const void* value);

    dsp_patch_host* host_ = nullptr;
    // Cells of the MIDI pins: a connection stores the output plug's address there, so each
    // instance owns pointer-sized cells of its own.
    struct midi_cells {
        alignas(void*) unsigned char in[sizeof(void*)] = {};
        alignas(void*) unsigned char out[sizeof(void*)] = {};
    } midi_cells_;
    float voice_active_ = 1.0f;
    int32_t voice_id_value_ = 0;
    float gate_ = 0.0f;
    std::vector<float> last_active_;  // per voice: the last VoiceActive sent
};
