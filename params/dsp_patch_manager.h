#pragma once
// The audio-side patch manager of one container with programs: it owns the container's
// audio-side patch parameters, follows program changes, routes MIDI controllers, host time
// values and MIDI learn to the parameters mapped to them, and feeds the per-voice parameters
// when a voice starts.
//
// Threads: built while the graph is built (GUI thread, audio stopped); afterwards the audio
// thread only. The controller map is a sorted vector whose capacity covers every parameter
// (each parameter has at most one entry), so remapping on the audio thread never allocates.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "params/dsp_patch_parameter_base.h"

class dsp_patch_host;
class InterfaceObject;
class my_input_stream;
class UPlug;
struct ModuleParameterDescription;

class dsp_patch_manager {
public:
    static constexpr int32_t kLearning = -2;
    static constexpr int32_t kPrograms = 128;
    static constexpr int32_t kVoices = 128;
    static constexpr int32_t kDefaultVoiceAllocationMode = 0x300;

    explicit dsp_patch_manager(dsp_patch_host* host);
    ~dsp_patch_manager();
    dsp_patch_manager(const dsp_patch_manager&) = delete;
    dsp_patch_manager& operator=(const dsp_patch_manager&) = delete;

    // ---- Build time (GUI thread, audio stopped). ----
    // A new parameter of the audio persistence id (20 text, 21 enum, 22 float, 23 bool,
    // 24 int, 28 blob), owned and appended; null for any other id.
    dsp_patch_parameter_base* AddParameter(int32_t audio_persist_id);
    // An audio-only parameter for a module plug that names the host control "Voice/Active" or
    // "Voice/VirtualVoiceId" (see the .cpp). Null when the datatype makes no parameter.
    dsp_patch_parameter_base* CreateParameterFromDescription(const ModuleParameterDescription& description,
                                                             const InterfaceObject& pin, UPlug* plug);
    // Called when the container opens.
    void InitialiseParameters();

    // ---- Audio thread. ----
    void Remap(dsp_patch_parameter_base* parameter, int32_t id);
    // "setp", "setc", "mono" from the GUI (through the container).
    void HandleMessage(int32_t id, my_input_stream* stream);
    // Plays `program` from sample `time` (-1: now). True unless the program is out of range.
    bool SetProgram(int32_t program, int64_t time = -1);
    // "setp": plays the plug-in's selected program (see dsp_patch_host::GetPluginProgram), or
    // `program` when there is no plug-in.
    void FollowProgram(int32_t program);
    // At a block's start: plays the plug-in's selected program when it is another, and tells
    // the GUI side ("pat2").
    void PlayPluginProgram();
    // A MIDI program change at sample `time` (-1: now): selects the program for the plug-in,
    // plays it from that sample and tells the GUI side ("pat2").
    void OnMidiProgramChange(int32_t program, int64_t time = -1);
    void SendAllToMidiOut();
    void UpdateVoiceParameters(int64_t time, int32_t voice, bool retrigger);
    void OnController(int64_t time, int32_t id, float value);
    void SetHostControlValue(int64_t time, int32_t id, const void* data, int32_t size);

    // ---- Queries. ----
    dsp_patch_host* GetHost() const { return container; }
    int32_t GetCurrentProgram() const { return current_program; }
    int32_t GetMidiChannel() const { return midi_channel; }
    int32_t GetVoiceAllocationMode() const { return voice_allocation_mode; }
    dsp_patch_parameter_base* GetLearningParameter() const { return learning; }
    const std::vector<dsp_patch_parameter_base*>& Parameters() const { return parameters; }
    const std::vector<dsp_patch_parameter_base*>& PerVoiceParameters() const { return per_voice; }
    // The parameters entered under exactly this key, in the order they were entered.
    std::vector<dsp_patch_parameter_base*> ParametersUnderKey(int32_t key) const;
    // The current time for values that have no time of their own: the master's clock.
    int64_t Now() const;

    // ---- Fields. ----
    std::vector<dsp_patch_parameter_base*> parameters;  // owned
    std::vector<dsp_patch_parameter_base*> per_voice;
    dsp_patch_parameter_base* learning = nullptr;
    std::vector<std::pair<int32_t, dsp_patch_parameter_base*>> controller_map;  // sorted by key
    dsp_patch_host* container = nullptr;
    int32_t current_program = 0;
    int32_t midi_channel = -1;
    int32_t voice_allocation_mode = kDefaultVoiceAllocationMode;
    int32_t trigger_counter = 0;

private:
    dsp_patch_parameter_base* append(dsp_patch_parameter_base* p);
    void send_int_to_gui(int32_t handle, int32_t id, int32_t value);
    void tell_gui_program(int32_t program);
    template <class F>
    void for_each_under(int32_t key, F&& f);
};

// A new audio-side parameter for an audio persistence id (20, 21, 22, 23, 24, 28), or null.
// The persistence registry of the parameter model registers these ids with this function.
dsp_patch_parameter_base* CreateDspPatchParameter(int32_t audio_persist_id);
