#pragma once
// ug_plugin and ug_plugin2: the engine side of one module of an SDK2 or older module plug-in.
//
// ug_plugin wraps a module of an older plug-in (a file exporting `main`): every event due in a
// stretch is handed to the plug-in's dispatcher (opcode 7) first, then its sub-process function
// runs once for the whole stretch. ug_plugin2 wraps a module of an SDK2 plug-in (`makeModule`)
// and runs it sample-accurately: the process function up to each event, the event to the
// event function, and on. Both answer the plug-in's host callback (host_callback).
//
// The plug-in's variables are the plugs' storage: a value pin's plug points at the plug-in's
// variable, an audio pin's plug writes its sample-block pointer into it.
//
// Threads: made, listed and opened on the GUI thread with audio stopped; the process routines,
// HandleEvent and the host callback during processing run on the audio thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ug_base.h"
#include "hosting/sdk2_module_interface.h"

class Module_Info_Plugin;

// The narrow copy of one text plug's value that the plug-in reads through its `char*`.
struct sdk2_text_holder {
    int32_t plug_index = -1;
    std::string narrow;              // reserved up front, so a new text usually fits in place
    const char** variable = nullptr; // the plug-in's text pointer (or `own` below)
    const char* own = nullptr;
};

class ug_plugin : public ug_base {
public:
    explicit ug_plugin(Module_Info_Plugin* type = nullptr);
    ~ug_plugin() override;

    void ScheduleIfPending() override;
    void HandleEvent(TessaLoomEvent* e) override;
    ug_base* Create() override;
    ug_base* CloneForVoice(CUGLookupList* clones) override;
    void ProgramChange(int64_t time, int32_t program) override;
    void Resume() override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Close() override;
    void HandleGuiMessage(int32_t id, my_input_stream* stream) override;
    void SetupAudioBuffers() override;
    void BindPinVariable(int32_t pin_id, UPlug* plug) override;
    bool CanSleep() override;

    // Takes an older plug-in's descriptor (after `main`): its dispatcher and sub-process.
    void AttachLegacy(tl_sdk2_legacy_descriptor* descriptor);
    bool HasDescriptor() const { return descriptor_ != nullptr; }
    Module_Info_Plugin* GetModuleType() const { return type_; }

    // The plug-in's dispatcher; 0 without one.
    intptr_t Dispatch(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    // The host callbacks given to plug-ins: the makeModule form finds its wrapper at offset 8
    // of the descriptor, the entry form in the descriptor's host word or, during `main`, in
    // the wrapper being created.
    static intptr_t HostCallbackSdk2(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* ptr,
                                     float opt);
    static intptr_t HostCallbackLegacy(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* ptr,
                                       float opt);
    // Set while an older plug-in's `main` runs (under the entry lock of Module_Info_Plugin).
    static ug_plugin* CreatingWrapper;

    // The host callback's work, on this wrapper.
    intptr_t OnHostCall(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt);

    // The record a timed event becomes (for pin events the plug's state is set first). False
    // when the event is not passed on (a MIDI event of more than three bytes to an SDK2 module).
    bool TranslateEvent(const TessaLoomEvent& e, tl_sdk2_event& out, bool sdk2);

protected:
    // The older form's process routine: all events due in the stretch, then one sub-process call.
    void ProcessOlder(int32_t start, int32_t count);
    // Sets the narrow copy of a text plug's value and points the plug-in's pointer at it.
    void UpdateTextHolder(UPlug* plug);
    sdk2_text_holder* FindTextHolder(int32_t plug_index);
    // The plug-in's variable of every pin (by pin index), asked once through opcode 6.
    const std::vector<void*>& PinVariables();

    Module_Info_Plugin* type_ = nullptr;
    tl_sdk2_dispatcher_fn dispatcher_ = nullptr;
    void* descriptor_ = nullptr;
    tl_sdk2_sub_process_fn sub_process_ = nullptr;
    std::vector<std::unique_ptr<sdk2_text_holder>> text_holders_;
    std::vector<void*> pin_variables_;
    bool pin_variables_known_ = false;
    bool closed_ = false;
    // The older form processes a whole stretch at its first piece; later pieces of the same
    // stretch (cut by events it already handled) are skipped.
    int64_t processed_until_ = INT64_MIN;
};

class ug_plugin2 : public ug_plugin {
public:
    explicit ug_plugin2(Module_Info_Plugin* type);

    void HandleEvent(TessaLoomEvent* e) override;
    ug_base* CloneForVoice(CUGLookupList* clones) override;

    // Takes a makeModule descriptor: dispatcher, instance word, process and event functions.
    void AttachDescriptor(tl_sdk2_dsp_descriptor* descriptor);
    // Host callback 22: the process function is read again from the descriptor.
    void RereadProcessFunction();

    void ProcessSdk2(int32_t start, int32_t count);

    void* instance_ = nullptr;
    tl_sdk2_process_fn process_ = nullptr;
    tl_sdk2_event_fn event_ = nullptr;
};
