#include "params/dsp_patch_container_host.h"

#include <cstring>
#include <vector>

#include "registry/InterfaceObject.h"
#include "engine/ConnectPlugs.h"
#include "registry/Module_Info.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/my_output_stream.h"
#include "engine/ug_container.h"
#include "params/ParameterMessages.h"
#include "params/dsp_patch_manager.h"
#include "params/dsp_patch_parameter_base.h"
#include "params/ug_patch_automator.h"
#include "params/ug_patch_automator_out.h"
#include "params/ug_patch_param_setter.h"
#include "params/ug_patch_param_watcher.h"

namespace {

// One int32 as a message payload, so that a value the container already read can go through
// the manager's message handler (no allocation: it lives on the stack).
class int_payload : public my_input_stream {
public:
    explicit int_payload(int32_t value) : value_(value) {}
    void Read(void* destination, int32_t count) override {
        if (count < 0 || count > left_) {
            SetFailed();
            if (count > 0) std::memset(destination, 0, static_cast<std::size_t>(count));
            left_ = 0;
            return;
        }
        std::memcpy(destination, reinterpret_cast<const uint8_t*>(&value_) + (4 - left_),
                    static_cast<std::size_t>(count));
        left_ -= count;
    }
    int64_t BytesLeft() const override { return left_; }

private:
    int32_t value_;
    int32_t left_ = 4;
};

void patch_manager_message(dsp_patch_manager* manager, int32_t id, int32_t value) {
    int_payload payload(value);
    manager->HandleMessage(id, &payload);
}

void set_program(dsp_patch_manager* manager, int32_t program) {
    manager->FollowProgram(program);
}

void initialise_parameters(dsp_patch_manager* manager) {
    // A setter the build made after the manager still learns whose voices it feeds.
    if (dsp_patch_container_host* host = dsp_patch_container_host::Of(manager)) {
        if (auto* setter = dynamic_cast<ug_patch_param_setter*>(host->Container()->parameter_setter))
            setter->SetHost(host);
    }
    manager->InitialiseParameters();
}

int32_t midi_channel(dsp_patch_manager* manager) {
    return manager->GetMidiChannel();
}

// The container hands "setc" (and the channel at open) to its automators; the audio manager
// of the automator's container keeps the channel too.
void set_automator_channel(ug_base* module, int16_t channel) {
    if (auto* a = dynamic_cast<ug_patch_automator*>(module)) {
        a->SetMidiChannel(channel);
        ug_container* c = a->GetParentContainer();
        if (c != nullptr && c->own_patch_manager != nullptr) c->own_patch_manager->midi_channel = channel;
    } else if (auto* out = dynamic_cast<ug_patch_automator_out*>(module)) {
        out->SetMidiChannel(channel);
    }
}

void send_parameter_as_midi(ug_base* module, int32_t controller, int32_t number, int32_t value, int32_t) {
    auto* out = dynamic_cast<ug_patch_automator_out*>(module);
    if (out == nullptr) return;
    // The value arrives as a 14-bit integer; the output takes the normalised form.
    out->SendParameterAsMidi(out->clock, controller, number, static_cast<float>(value) / 16383.0f);
}

void release_patch_manager(dsp_patch_manager* manager) {
    if (dsp_patch_container_host* host = dsp_patch_container_host::Of(manager)) {
        delete host;
    } else {
        delete manager;
    }
}

// The voice allocator passes the key the voice starts with; the manager's per-voice values are
// stored per key (a polyphonic parameter's "voice" is the key), so the key is the voice here.
void update_voice_parameters(dsp_patch_manager* manager, int64_t time, int32_t key, bool /*was_not_playing*/,
                             bool retrigger) {
    manager->UpdateVoiceParameters(time, key, retrigger);
}

// A host-connect or parameter pin of a module the engine made from its type alone (the
// container's hidden modules): its audio-only parameter, joined to the plug.
void register_pin_parameter_with_manager(ug_base* module, Module_Info* info, UPlug* plug,
                                         const InterfaceObject& pin) {
    dsp_patch_manager* manager = module != nullptr ? module->GetPatchManager() : nullptr;
    if (manager == nullptr) return;
    ModuleParameterDescription description;
    if (pin.IsHostConnect()) {
        description.flags = pin_flags::ignorePatchChange;
        const std::u16string& text = pin.GetHostConnectText();
        if (text.compare(0, 12, u"Voice/Active") == 0) {
            description.parameter_id = dsp_patch_parameter_base::kIdVoiceActive;
            description.datatype = DT_FLOAT;
        } else {
            description.parameter_id = dsp_patch_parameter_base::kIdVirtualVoiceId;
            description.datatype = DT_INT;
        }
    } else {
        const ModuleParameterDescription* found =
            info != nullptr ? info->FindParameter(pin.GetParameterId()) : nullptr;
        if (found == nullptr) return;
        description = *found;
        if (description.parameter_id < 0) description.parameter_id = 0;
    }
    manager->CreateParameterFromDescription(description, pin, plug);
}

}  // namespace

void InstallPatchParameterServices() {
    register_pin_parameter = &register_pin_parameter_with_manager;
    ug_container::services& s = ug_container::Services();
    s.patch_manager_message = &patch_manager_message;
    s.set_program = &set_program;
    s.initialise_parameters = &initialise_parameters;
    s.midi_channel = &midi_channel;
    s.set_automator_channel = &set_automator_channel;
    s.send_parameter_as_midi = &send_parameter_as_midi;
    s.release_patch_manager = &release_patch_manager;
    VoiceList::update_voice_parameters = &update_voice_parameters;
}

// ---- Construction ----

dsp_patch_container_host::dsp_patch_container_host(ug_container* container, dsp_plugin_link* plugin)
    : container_(container), plugin_(plugin), manager_(std::make_unique<dsp_patch_manager>(this)) {}

dsp_patch_container_host::~dsp_patch_container_host() {
    if (container_ != nullptr) {
        if (container_->own_patch_manager == manager_.get()) container_->own_patch_manager = nullptr;
        if (container_->patch_manager == manager_.get()) container_->patch_manager = nullptr;
    }
}

dsp_patch_manager* dsp_patch_container_host::Attach(ug_container* container, dsp_plugin_link* plugin) {
    if (container == nullptr) return nullptr;
    if (container->own_patch_manager != nullptr) return container->own_patch_manager;
    // The container frees what is made here only through the release service: make sure
    // it is there, whoever builds the graph.
    if (ug_container::Services().release_patch_manager == nullptr) InstallPatchParameterServices();
    auto* host = new dsp_patch_container_host(container, plugin);
    // A setter the build made already learns whose voices it feeds.
    if (auto* setter = dynamic_cast<ug_patch_param_setter*>(container->parameter_setter))
        setter->SetHost(host);
    container->own_patch_manager = host->Manager();
    container->patch_manager = host->Manager();
    return host->Manager();
}

dsp_patch_container_host* dsp_patch_container_host::Of(dsp_patch_manager* manager) {
    return manager != nullptr ? dynamic_cast<dsp_patch_container_host*>(manager->GetHost()) : nullptr;
}

// ---- Container and queues ----

int32_t dsp_patch_container_host::GetContainerHandle() {
    return container_->handle;
}

TlAudioMaster* dsp_patch_container_host::GetAudioMaster() {
    return container_->master;
}

interThreadQue* dsp_patch_container_host::GetDspToGuiQueue() {
    TlAudioMaster* m = container_->master;
    return m != nullptr && m->Host() != nullptr ? m->Host()->GetDspToGuiQueue() : nullptr;
}

// ---- Hidden patch modules ----

ug_patch_automator* dsp_patch_container_host::GetPatchAutomator() {
    return dynamic_cast<ug_patch_automator*>(container_->patch_automator);
}

ug_patch_automator_out* dsp_patch_container_host::GetPatchAutomatorOut() {
    return dynamic_cast<ug_patch_automator_out*>(container_->patch_automator_out);
}

ug_patch_automator* dsp_patch_container_host::GetFirstVoicePatchAutomator() {
    Voice* first = container_->VoiceAt(0);
    return first != nullptr ? dynamic_cast<ug_patch_automator*>(first->FindPatchAutomator()) : nullptr;
}

ug_patch_param_setter* dsp_patch_container_host::GetParameterSetter() {
    auto* setter = dynamic_cast<ug_patch_param_setter*>(container_->GetParameterSetter());
    if (setter != nullptr) {
        setter->SetHost(this);
        if (setter->master == nullptr) setter->master = container_->master;
    }
    return setter;
}

ug_patch_param_watcher* dsp_patch_container_host::GetParameterWatcher() {
    auto* watcher = dynamic_cast<ug_patch_param_watcher*>(container_->GetParameterWatcher());
    if (watcher != nullptr && watcher->master == nullptr) watcher->master = container_->master;
    return watcher;
}

ug_base* dsp_patch_container_host::FindModuleByGuiHandle(int32_t gui_handle) {
    if (gui_handle < 0) return nullptr;
    // The graph build registers each module under its document object's handle.
    if (TlAudioMaster* m = container_->master) {
        if (auto* found = dynamic_cast<ug_base*>(m->FindObject(gui_handle))) return found;
    }
    std::vector<ug_base*> modules;
    container_->CollectModules(modules);
    for (ug_base* module : modules)
        if (module->handle == gui_handle && module->clone_master == module) return module;
    return nullptr;
}

// ---- Voices ----

int32_t dsp_patch_container_host::GetVoiceCount() {
    return container_->VoiceCount();
}

bool dsp_patch_container_host::NoteOn(int64_t time, int32_t key, int32_t voice_allocation_mode) {
    return container_->NoteOn(time, key, 1, voice_allocation_mode, -1) != nullptr;
}

void dsp_patch_container_host::ReleaseKey(int64_t time, int32_t key, int32_t voice_allocation_mode) {
    container_->ReleaseKey(time, key, voice_allocation_mode);
    if (Voice* v = container_->FindVoiceOfNote(key)) {
        if (v->release_time == Voice::kHeld) v->release_time = time;
    }
}

// The destination is an output (of the parameter setter) joined to the module inputs of every
// voice: the value reaches the inputs whose module runs in the voice playing `key`. When the
// output feeds only the first voice's module, the clone of that module in the voice takes it.
void dsp_patch_container_host::SendValueToVoiceOfNote(int64_t time, UPlug* destination, int32_t key,
                                                      int32_t size, const void* data) {
    if (destination == nullptr) return;
    Voice* v = container_->FindVoiceOfNote(key);
    if (v == nullptr) return;
    bool delivered = false;
    for (UConnection* c : destination->connections) {
        UPlug* to = c->to;
        if (to == nullptr || to->owner == nullptr || to->owner->voice_id != v->number) continue;
        to->owner->QueuePinEvent(time, to->index, to->datatype, data, size);
        delivered = true;
    }
    if (delivered) return;
    for (UConnection* c : destination->connections) {
        UPlug* to = c->to;
        if (to == nullptr || to->owner == nullptr) continue;
        for (ug_base* clone = to->owner->clone_master; clone != nullptr; clone = clone->next_clone) {
            if (clone->voice_id != v->number) continue;
            if (to->index >= 0 && to->index < clone->PlugCount())
                clone->QueuePinEvent(time, to->index, to->datatype, data, size);
            break;
        }
    }
}

void dsp_patch_container_host::SendProgramChangeToVoices(int64_t /*time*/, int32_t program) {
    container_->SendProgramChangeToVoices(container_, program);
}

void dsp_patch_container_host::ReleaseVoicesOfNote(int64_t time, int32_t key) {
    container_->ReleaseVoicesOfNote(time, key);
}

void dsp_patch_container_host::StartPendingNotes(int64_t time) {
    container_->StartPendingNotes(time);
}

// ---- The plug-in ----

void dsp_patch_container_host::SetPluginProgram(int32_t program) {
    if (plugin_ != nullptr) plugin_->SetPluginProgram(program);
}

int32_t dsp_patch_container_host::GetPluginProgram() {
    return plugin_ != nullptr ? plugin_->GetPluginProgram() : -1;
}

void dsp_patch_container_host::HostValueChanged(int32_t index, int32_t program, float value) {
    if (plugin_ != nullptr) plugin_->HostValueChanged(index, program, value);
}

void dsp_patch_container_host::ReplayHostValue(int32_t index, int32_t program) {
    if (plugin_ != nullptr) plugin_->ReplayHostValue(index, program);
}

int32_t dsp_patch_container_host::GetPluginProgramCount() {
    return plugin_ != nullptr ? plugin_->GetPluginProgramCount() : dsp_patch_manager::kPrograms;
}

void dsp_patch_container_host::AddTimeInfoConsumer(ug_patch_automator* automator) {
    if (plugin_ != nullptr && automator != nullptr) plugin_->AddTimeInfoConsumer(automator);
}
