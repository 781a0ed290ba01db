#pragma once
// Connects the audio-side patch parameters to the engine's containers: the dsp_patch_host of
// one ug_container (its voices, hidden patch modules, queues), the owner of that container's
// dsp_patch_manager, and the engine hooks (ug_container::Services, the voice-start hook of
// VoiceList) that reach the manager.
//
// Ownership: Attach makes the adapter and its manager; the container's destructor hands the
// manager back through the release hook, which deletes both.
//
// Threads: Attach, the build-time answers and InstallPatchParameterServices run on the GUI
// thread while audio is stopped; everything else on the audio thread, without allocating.

#include <cstdint>
#include <memory>

#include "params/dsp_patch_host.h"

class dsp_patch_manager;
class ug_container;

// What the audio side needs of the plug-in object (TlVst implements it). Audio thread, except
// AddTimeInfoConsumer (build time).
class dsp_plugin_link {
public:
    virtual ~dsp_plugin_link() = default;
    // [audio] The program the plug-in's host has selected (one atomic word the host's threads
    // read and write): a MIDI program change selects it.
    virtual void SetPluginProgram(int32_t program) = 0;
    virtual int32_t GetPluginProgram() = 0;
    virtual int32_t GetPluginProgramCount() = 0;
    // The automator's OnTimeInfo is called once per host block while the graph runs.
    virtual void AddTimeInfoConsumer(ug_patch_automator* automator) = 0;
    // [audio] The audio side changed the value of the host's entry `index` in `program`
    // itself (MIDI, a watched plug): what the host reads follows at once.
    virtual void HostValueChanged(int32_t /*index*/, int32_t /*program*/, float /*value*/) {}
    // [audio] The audio side played a value of the GUI side's for the host's entry `index` in
    // `program`: the host's record plays again at the next block (it may hold a later value).
    virtual void ReplayHostValue(int32_t /*index*/, int32_t /*program*/) {}
};

class dsp_patch_container_host : public dsp_patch_host {
public:
    // Makes the adapter and the manager of `container` and stores the manager in it (its own
    // manager and its voices' manager). `plugin` may be null (no plug-in: program number and
    // time information go nowhere). Answers the manager; an existing one is kept.
    static dsp_patch_manager* Attach(ug_container* container, dsp_plugin_link* plugin);
    // The adapter behind a manager made by Attach, or null.
    static dsp_patch_container_host* Of(dsp_patch_manager* manager);

    ~dsp_patch_container_host() override;
    dsp_patch_container_host(const dsp_patch_container_host&) = delete;
    dsp_patch_container_host& operator=(const dsp_patch_container_host&) = delete;

    dsp_patch_manager* Manager() const { return manager_.get(); }
    ug_container* Container() const { return container_; }

    // ---- dsp_patch_host ----
    int32_t GetContainerHandle() override;
    TlAudioMaster* GetAudioMaster() override;
    interThreadQue* GetDspToGuiQueue() override;
    ug_patch_automator* GetPatchAutomator() override;
    ug_patch_automator_out* GetPatchAutomatorOut() override;
    ug_patch_automator* GetFirstVoicePatchAutomator() override;
    ug_patch_param_setter* GetParameterSetter() override;
    ug_patch_param_watcher* GetParameterWatcher() override;
    ug_base* FindModuleByGuiHandle(int32_t gui_handle) override;
    int32_t GetVoiceCount() override;
    bool NoteOn(int64_t time, int32_t key, int32_t voice_allocation_mode) override;
    void ReleaseKey(int64_t time, int32_t key, int32_t voice_allocation_mode) override;
    void SendValueToVoiceOfNote(int64_t time, UPlug* destination, int32_t key, int32_t size,
                                const void* data) override;
    void SendProgramChangeToVoices(int64_t time, int32_t program) override;
    void ReleaseVoicesOfNote(int64_t time, int32_t key) override;
    void StartPendingNotes(int64_t time) override;
    void SetPluginProgram(int32_t program) override;
    int32_t GetPluginProgram() override;
    int32_t GetPluginProgramCount() override;
    void AddTimeInfoConsumer(ug_patch_automator* automator) override;
    void HostValueChanged(int32_t index, int32_t program, float value) override;
    void ReplayHostValue(int32_t index, int32_t program) override;

private:
    dsp_patch_container_host(ug_container* container, dsp_plugin_link* plugin);

    ug_container* container_;
    dsp_plugin_link* plugin_;
    std::unique_ptr<dsp_patch_manager> manager_;
};

// Fills the engine's links to the patch side (ug_container::Services and
// VoiceList::update_voice_parameters). Called once at start-up, before any graph is built;
// calling it again changes nothing.
void InstallPatchParameterServices();
