#pragma once
// The DSP side of a "Container": a sub-patch whose modules run together and share polyphony,
// voices and (when it has one) a patch manager. It is a module itself (the ug_base part takes
// part in the run list and in messages) and a VoiceList (its modules live in its voices).
//
// Threads: construction, membership, the build steps (FlattenConnections, ComputeSortOrder,
// CreateVoices) and the service modules run on the GUI thread while audio is stopped. Open,
// Close, events and GUI messages run on the audio thread. Every service module a run needs
// (IO module, adders, voice mutes, the parameter setter of a polyphonic container) is made
// during the build, so nothing is created while audio runs.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/VoiceList.h"
#include "engine/ug_base.h"

class ModuleFactory;
class my_input_stream;

class ug_container : public VoiceList, public ug_base {
public:
    ug_container();
    ~ug_container() override;

    static ug_base* Factory();
    ug_base* Create() override { return Factory(); }

    // ---- Membership (build time). ----
    void AddModule(ug_base* module);
    void AddModuleToVoice(Voice* voice, ug_base* module);

    // ---- Build steps, in this order, on the root container. ----
    void FlattenConnections();
    // Throws TlException on a feedback loop.
    void ComputeSortOrder();
    void CreateVoices();
    // After CreateVoices: the first audio plug, in this container or any inside it, whose
    // module reads or writes samples through it but which has no sample block (a damaged
    // project can leave an input joined to a module that was never built); null when every
    // one is bound. The graph must not run with such a plug.
    UPlug* FindUnboundAudioPlug();

    // ---- Service modules (build time). Each answers null when its type is not registered. ----
    ug_base* GetIOModule();
    ug_base* GetParameterSetter();
    ug_base* GetParameterWatcher();
    ug_base* CreateAdder(int32_t datatype);
    // A module of the registered type `id`, made through the registry, with plugs from the
    // type and added to the newest voice; null when the type is missing.
    ug_base* CreateServiceModule(std::u16string_view id);

    // ---- ug_base operations. ----
    void HandleEvent(TessaLoomEvent* e) override;
    ug_base* CloneForVoice(CUGLookupList* clones) override;
    void Open() override;
    void Close() override;
    void HandleGuiMessage(int32_t id, my_input_stream* stream) override;
    void ReconnectClone(ug_base* source, CUGLookupList* clones) override;
    dsp_patch_manager* GetPatchManager() override;
    // Forwarded to the automator output when there is one.
    void SendParameterAsMidi(int32_t a, int32_t b, int32_t c, int32_t d);

    voice_parameter_target* VoiceParameters() override { return voice_parameters_; }
    ug_base* PendingNoteReceiver() override { return parameter_setter; }

    // The registry the engine makes its own modules from (adders, voice mutes, service
    // modules). Null: the process-wide registry. Tests install their own.
    static void UseModuleRegistry(ModuleFactory* registry);
    static ModuleFactory& Registry();

    // Links to the patch side (the parameter model, built elsewhere). Each is set once
    // at start-up; null means the container skips the step (a message's int32 payload is
    // still consumed).
    struct services {
        void (*patch_manager_message)(dsp_patch_manager*, int32_t id, int32_t value) = nullptr;
        // "setp".
        void (*set_program)(dsp_patch_manager*, int32_t program) = nullptr;
        void (*initialise_parameters)(dsp_patch_manager*) = nullptr;
        int32_t (*midi_channel)(dsp_patch_manager*) = nullptr;
        // Both automator modules ("TL Patch Automator" and its output) take the channel.
        void (*set_automator_channel)(ug_base* automator, int16_t channel) = nullptr;
        void (*send_parameter_as_midi)(ug_base* automator_out, int32_t, int32_t, int32_t, int32_t) = nullptr;
        // Deletes the container's own patch manager (and whatever the patch side made with it)
        // when the container is destroyed.
        void (*release_patch_manager)(dsp_patch_manager*) = nullptr;
    };
    static services& Services();

    ug_base* patch_automator = nullptr;
    ug_base* patch_automator_out = nullptr;
    dsp_patch_manager* own_patch_manager = nullptr;
    ug_base* parameter_setter = nullptr;

protected:
    ug_container* AsContainer() override { return this; }

private:
    voice_parameter_target* voice_parameters_ = nullptr;
};
