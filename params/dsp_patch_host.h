#pragma once
// What the audio-side patch parameters need from the container that owns them: its voices,
// its hidden patch modules, the plug-in's program number and the queues. The engine's
// ug_container implements it (or hands out an adapter that forwards to itself and its voice
// list); tests implement it with a recording fake.
//
// Threads: every operation is called on the audio thread while the graph runs, or on the GUI
// thread while the graph is built (audio stopped). None of them may allocate, lock or wait
// when called on the audio thread.

#include <cstdint>

class TlAudioMaster;
class interThreadQue;
class UPlug;
class ug_base;
class ug_patch_automator;
class ug_patch_automator_out;
class ug_patch_param_setter;
class ug_patch_param_watcher;

class dsp_patch_host {
public:
    virtual ~dsp_patch_host() = default;

    // The container's handle (the document container's handle): target of "pat2".
    virtual int32_t GetContainerHandle() = 0;
    virtual TlAudioMaster* GetAudioMaster() = 0;
    // The DSP-to-GUI queue, or null when there is none (the parameters then keep their dirty
    // values until a queue appears).
    virtual interThreadQue* GetDspToGuiQueue() = 0;

    // ---- Hidden patch modules of the container (null when missing). ----
    virtual ug_patch_automator* GetPatchAutomator() = 0;
    virtual ug_patch_automator_out* GetPatchAutomatorOut() = 0;
    // The patch automator among the first voice's modules (time information subscriber).
    virtual ug_patch_automator* GetFirstVoicePatchAutomator() = 0;
    // Created on first use (build time only).
    virtual ug_patch_param_setter* GetParameterSetter() = 0;
    virtual ug_patch_param_watcher* GetParameterWatcher() = 0;
    // The DSP module made for the document module with this GUI handle, or null.
    virtual ug_base* FindModuleByGuiHandle(int32_t gui_handle) = 0;

    // ---- Voices. ----
    virtual int32_t GetVoiceCount() = 0;
    // Starts a voice for `key` (velocity 1, any voice); false when none could be started.
    virtual bool NoteOn(int64_t time, int32_t key, int32_t voice_allocation_mode) = 0;
    // Releases the key and sets the release time of the voice that plays it.
    virtual void ReleaseKey(int64_t time, int32_t key, int32_t voice_allocation_mode) = 0;
    // Delivers a value to the clone, in the voice playing `key`, of the module fed by the
    // output plug `destination`.
    virtual void SendValueToVoiceOfNote(int64_t time, UPlug* destination, int32_t key, int32_t size,
                                        const void* data) = 0;
    virtual void SendProgramChangeToVoices(int64_t time, int32_t program) = 0;
    // Releases every held voice that plays `key`.
    virtual void ReleaseVoicesOfNote(int64_t time, int32_t key) = 0;
    // Starts waiting notes on voices that became free.
    virtual void StartPendingNotes(int64_t time) = 0;

    // ---- The plug-in. ----
    // The program the plug-in's host has selected (shared with the host's threads; one atomic
    // word): a MIDI program change selects it; the audio side plays it. -1: no plug-in (the
    // container's own program stands).
    virtual void SetPluginProgram(int32_t program) = 0;
    virtual int32_t GetPluginProgram() { return -1; }
    virtual int32_t GetPluginProgramCount() = 0;
    // Once per host block, inside the processing call, the automator's OnTimeInfo is called.
    virtual void AddTimeInfoConsumer(ug_patch_automator* automator) = 0;
    // The audio side changed the value of the host's entry `index` (a parameter the host
    // sees) in `program` itself: MIDI, a watched plug.
    virtual void HostValueChanged(int32_t /*index*/, int32_t /*program*/, float /*value*/) {}
    // A value of the GUI side's for the host's entry `index` in `program` was stored here.
    virtual void ReplayHostValue(int32_t /*index*/, int32_t /*program*/) {}
};
