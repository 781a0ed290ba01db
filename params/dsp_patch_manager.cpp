/*
 * Owns the audio-side parameters of one container and decides which of them receive each
 * controller, host value, program change or voice start. Incoming ids are looked up in a sorted
 * key-to-parameter map that Remap maintains; OnController and SetHostControlValue both walk it
 * through for_each_under. Program changes from the GUI, the plug-in and MIDI all end in
 * SetProgram, which updates the current program and resends the values that depend on it.
 * InitialiseParameters must run before voices start, because it builds the per-voice list that
 * UpdateVoiceParameters plays from.
 */
#include "params/dsp_patch_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/my_output_stream.h"
#include "params/ParameterMessages.h"
#include "params/dsp_patch_host.h"
#include "params/dsp_patch_parameter.h"
#include "params/ug_patch_automator.h"
#include "params/ug_patch_automator_out.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"

namespace {

// Keeps the top byte of an id and clears the low 24 bits, so 0x1900003C becomes 0x19000000.
constexpr int32_t kKindMask = static_cast<int32_t>(0xFF000000u);
constexpr int32_t kLastChannelKind = 0x12;  // kinds above are per-key voice controls

// The cast to unsigned keeps the shift from copying the sign bit, so negative ids give a kind of
// 0x80 or more.
int32_t kind_of(int32_t id) {
    return (static_cast<uint32_t>(id) >> 24) & 0xFF;
}

bool is_host_time_kind(int32_t id) {
    const int32_t k = kind_of(id);
    return id >= 0 && k >= 0x08 && k <= 0x0A;
}

}  // namespace

// The caller owns the returned object; inside the manager, append takes that ownership.
dsp_patch_parameter_base* CreateDspPatchParameter(int32_t audio_persist_id) {
    switch (audio_persist_id) {
        case 20:
            return new dsp_patch_parameter_text();
        case 21:
            return new dsp_patch_parameter_enum();
        case 22:
            return new dsp_patch_parameter_float();
        case 23:
            return new dsp_patch_parameter_bool();
        case 24:
            return new dsp_patch_parameter_int();
        case 28:
            return new dsp_patch_parameter_blob();
        default:
            return nullptr;
    }
}

dsp_patch_manager::dsp_patch_manager(dsp_patch_host* host) : container(host) {}

// Only `parameters` owns. The map, the per-voice list and `learning` point at the same objects,
// and the host is not deleted.
dsp_patch_manager::~dsp_patch_manager() {
    for (dsp_patch_parameter_base* p : parameters) delete p;
}

// Passes null through, so callers can hand it the factory's result unchecked. Growth happens here,
// at build time, which is why parameters must not be appended while audio runs.
dsp_patch_parameter_base* dsp_patch_manager::append(dsp_patch_parameter_base* p) {
    if (p == nullptr) return nullptr;
    p->manager = this;
    parameters.push_back(p);
    // Every parameter has at most one map entry and may join the per-voice list: with this
    // capacity neither vector grows on the audio thread.
    controller_map.reserve(parameters.size());
    per_voice.reserve(parameters.size());
    return p;
}

dsp_patch_parameter_base* dsp_patch_manager::AddParameter(int32_t audio_persist_id) {
    return append(CreateDspPatchParameter(audio_persist_id));
}

// The description names the host control: "Voice/Active" (float, id 0x19000000) or
// "Voice/VirtualVoiceId" (int, id 0x1B000000), with ignore-program-change set.
dsp_patch_parameter_base* dsp_patch_manager::CreateParameterFromDescription(
    const ModuleParameterDescription& description, const InterfaceObject& pin, UPlug* plug) {
    // These are the ids the factory above accepts. Other datatypes return before anything is
    // created or appended.
    int32_t persist_id = -1;
    switch (description.datatype) {
        case DT_ENUM:
            persist_id = 21;
            break;
        case DT_TEXT:
            persist_id = 20;
            break;
        case DT_BOOL:
            persist_id = 23;
            break;
        case DT_FLOAT:
            persist_id = 22;
            break;
        case DT_INT:
            persist_id = 24;
            break;
        case DT_BLOB:
            persist_id = 28;
            break;
        default:
            return nullptr;
    }
    dsp_patch_parameter_base* p = append(CreateDspPatchParameter(persist_id));
    if (p == nullptr) return nullptr;
    if (container != nullptr && container->GetAudioMaster() != nullptr)
        container->GetAudioMaster()->RegisterObject(p);
    p->SetGuiModuleHandle(-1);
    // An automation of -1 means none was given, and the parameter id then serves as the automation
    // id.
    p->automation_id = description.automation != -1 ? description.automation : description.parameter_id;
    // The flags come before AllocateStorage and Remap because both depend on IsPolyphonic: the
    // first for the number of voices, the second for the key.
    p->SetFlags(pin.IsPolyphonic(), pin.IsPolyphonicGate(), false);
    const bool one_program = (description.flags & pin_flags::ignorePatchChange) != 0;
    // A parameter that ignores program changes keeps one value per voice instead of 128. The count
    // also matters later: SetProgram resends only parameters with all 128 programs.
    p->AllocateStorage(one_program ? 1 : kPrograms, p->IsPolyphonic() ? kVoices : 1);
    std::vector<UPlug*> plugs;
    if (plug != nullptr) plugs.push_back(plug);
    p->ConnectOutputs(plugs);
    Remap(p, p->automation_id);
    // Each voice's value is its own index, so voice 5 holds 5. Only program 0 is written, and the
    // description's default text is not used.
    if (p->automation_id == dsp_patch_parameter_base::kIdVirtualVoiceId) {
        for (int32_t v = 0; v < p->VoiceCount(); ++v) p->StoreValue(v, 0, &v, 4);
    } else {
        p->SetDefaultFromText(description.default_value);
    }
    return p;
}

// ---- Controller map ----

template <class F>
void dsp_patch_manager::for_each_under(int32_t key, F&& f) {
    auto lo = std::lower_bound(controller_map.begin(), controller_map.end(), key,
                               [](const auto& e, int32_t k) { return e.first < k; });
    // A handler may not remap (nothing reached from here changes the map), so the range stays.
    for (auto it = lo; it != controller_map.end() && it->first == key; ++it) f(it->second);
}

std::vector<dsp_patch_parameter_base*> dsp_patch_manager::ParametersUnderKey(int32_t key) const {
    std::vector<dsp_patch_parameter_base*> r;
    for (const auto& e : controller_map)
        if (e.first == key) r.push_back(e.second);
    return r;
}

// Moves a parameter to a new key, starts learning for kLearning, or unmaps it for other negative
// ids. The old entry is erased first, which keeps the limit of one entry per parameter that the
// reserved capacity relies on. The parameter's automation_id is left alone; callers set it
// themselves.
void dsp_patch_manager::Remap(dsp_patch_parameter_base* parameter, int32_t id) {
    if (parameter == nullptr) return;
    controller_map.erase(std::remove_if(controller_map.begin(), controller_map.end(),
                                        [parameter](const auto& e) { return e.second == parameter; }),
                         controller_map.end());
    // Any remap ends this parameter's learning. Asking for learning while another parameter is
    // learning replaces that one, since there is a single slot.
    if (learning == parameter) learning = nullptr;
    if (id == kLearning) {
        learning = parameter;
        return;
    }
    // -1, and ids whose kind byte is 0xFF, leave the parameter unmapped.
    if (id < 0) return;
    // Polyphonic parameters are entered under the kind alone, so one entry serves all keys:
    // 0x19000005 is stored as 0x19000000. Others keep the full id.
    const int32_t key = parameter->IsPolyphonic() ? (id & kKindMask) : id;
    // Inserting after the last equal key keeps the map sorted for the binary search and keeps
    // parameters sharing a key in the order they were entered.
    auto at = std::upper_bound(controller_map.begin(), controller_map.end(), key,
                               [](int32_t k, const auto& e) { return k < e.first; });
    controller_map.insert(at, {key, parameter});
}

// ---- Messages and programs ----

int64_t dsp_patch_manager::Now() const {
    // Without a host or master the time is 0.
    TlAudioMaster* m = container != nullptr ? container->GetAudioMaster() : nullptr;
    return m != nullptr ? m->Clock() : 0;
}

void dsp_patch_manager::send_int_to_gui(int32_t handle, int32_t id, int32_t value) {
    interThreadQue* q = container != nullptr ? container->GetDspToGuiQueue() : nullptr;
    if (q == nullptr) return;
    my_msg_que_output_stream out(q);
    ParameterMessages::WriteInt(out, handle, id, value);
    out.Send();
}

// Every message handled here starts with one int32. If it cannot be read, no state changes;
// unknown ids are ignored.
void dsp_patch_manager::HandleMessage(int32_t id, my_input_stream* stream) {
    if (stream == nullptr) return;
    int32_t value = 0;
    *stream >> value;
    if (stream->failed()) return;
    if (id == ParameterMessages::kSetProgram) {
        FollowProgram(value);
    } else if (id == ParameterMessages::kSetMidiChannel) {
        midi_channel = value;
        if (container != nullptr) {
            if (ug_patch_automator* a = container->GetPatchAutomator())
                a->SetMidiChannel(static_cast<int16_t>(value));
            if (ug_patch_automator_out* out = container->GetPatchAutomatorOut())
                out->SetMidiChannel(static_cast<int16_t>(value));
        }
    } else if (id == ParameterMessages::kSetVoiceMode) {
        voice_allocation_mode = value;
    }
}

bool dsp_patch_manager::SetProgram(int32_t program, int64_t time) {
    // Programs outside the storages would make every value unreadable: ignored.
    if (program < 0 || program >= kPrograms) return false;
    // Already playing counts as success, but nothing is sent again; SendAllToMidiOut is the way to
    // force a resend.
    if (program == current_program) return true;
    // Stored before the calls below, so anything that asks for the current program during them
    // gets the new one.
    current_program = program;
    // Resolved once, so the voices and the parameters switch at the same sample.
    if (time < 0) time = Now();
    if (container != nullptr) {
        if (ug_patch_automator_out* out = container->GetPatchAutomatorOut()) out->SendProgramChange(program);
        container->SendProgramChangeToVoices(time, program);
    }
    for (dsp_patch_parameter_base* p : parameters) {
        // Parameters with a single program hold the same value before and after, and polyphonic
        // ones are left out of this pass.
        if (!p->IsPolyphonic() && p->ProgramCount() == kPrograms) p->SendCurrentValue(true, 0, time);
    }
    return true;
}

void dsp_patch_manager::FollowProgram(int32_t program) {
    // The plug-in's selected program is the one to play, whatever number the message carries
    // (a later change, on any thread, may have overtaken it).
    const int32_t selected = container != nullptr ? container->GetPluginProgram() : -1;
    SetProgram(selected >= 0 ? selected : program);
}

void dsp_patch_manager::PlayPluginProgram() {
    const int32_t selected = container != nullptr ? container->GetPluginProgram() : -1;
    // A negative selection means there is no plug-in program to follow. The comparison makes this
    // cheap enough to call at every block.
    if (selected < 0 || selected == current_program) return;
    if (SetProgram(selected)) tell_gui_program(selected);
}

void dsp_patch_manager::OnMidiProgramChange(int32_t program, int64_t time) {
    if (program < 0 || program >= kPrograms) return;
    // The plug-in's selection must change too; otherwise PlayPluginProgram would find the old
    // program still selected at the next block and switch back to it.
    if (container != nullptr) container->SetPluginProgram(program);
    SetProgram(program, time);
    tell_gui_program(program);
}

void dsp_patch_manager::tell_gui_program(int32_t program) {
    interThreadQue* q = container != nullptr ? container->GetDspToGuiQueue() : nullptr;
    if (q == nullptr) return;
    my_msg_que_output_stream out(q);
    // The message is the handle, the id, the payload size of 4 bytes, then the program. A non-null
    // queue implies a container, so it needs no second check.
    out << container->GetContainerHandle() << ParameterMessages::kProgramFromDsp << int32_t{4} << program;
    out.Send();
}

// Unlike SetProgram, sends unconditionally and includes parameters that hold one program.
void dsp_patch_manager::SendAllToMidiOut() {
    if (container != nullptr) {
        if (ug_patch_automator_out* out = container->GetPatchAutomatorOut())
            out->SendProgramChange(current_program);
        container->SendProgramChangeToVoices(Now(), current_program);
    }
    for (dsp_patch_parameter_base* p : parameters) {
        if (!p->IsPolyphonic()) p->SendCurrentValue(true, 0);
    }
}

void dsp_patch_manager::InitialiseParameters() {
    // Cleared first so that opening again does not list a parameter twice, which would send its
    // value twice per voice.
    per_voice.clear();
    for (dsp_patch_parameter_base* p : parameters) {
        if (p->own_plug != nullptr && p->own_plug->direction == UPlug::DR_OUT) continue;
        if (!p->IsPolyphonic()) {
            // Ids of kinds 0x08 to 0x0A need the automator to deliver time information, so it is
            // subscribed to only when such a parameter exists.
            if (is_host_time_kind(p->GetAutomationId()) && container != nullptr) {
                if (ug_patch_automator* a = container->GetFirstVoicePatchAutomator()) a->SubscribeTimeInfo();
            }
            p->OutputValue(0, 0);
            continue;
        }
        if (p->own_plug != nullptr && p->own_plug->IsConnected()) {
            UConnection* c = p->own_plug->connections.front();
            // The connection may be stored in either direction; the end that is not our own plug
            // is the one to feed.
            UPlug* other = c->from == p->own_plug ? c->to : c->from;
            const uint8_t zeros[8] = {};
            // No voice has started yet, so the connected plug gets a zero value, or an empty one
            // for variable-size types.
            SendValueToConnections(0, other, p->IsVariableSize() ? 0 : p->GetFixedSize(), zeros);
        }
        // Polyphonic gates stay off the list, so UpdateVoiceParameters does not output them.
        if (!p->IsPolyphonicGate()) per_voice.push_back(p);
    }
}

void dsp_patch_manager::UpdateVoiceParameters(int64_t time, int32_t voice, bool retrigger) {
    for (dsp_patch_parameter_base* p : per_voice) {
        if (p->GetAutomationId() == dsp_patch_parameter_base::kIdTrigger) {
            // Without a retrigger the trigger parameter is not output at all, while the other
            // per-voice values still are.
            if (!retrigger) continue;
            ++trigger_counter;
            // The counter's bit pattern: every retrigger changes the stored value.
            p->SetValueCurrent(&trigger_counter, 4, voice);
        }
        p->OutputValue(time, voice);
    }
}

void dsp_patch_manager::OnController(int64_t time, int32_t id, float value) {
    if (learning != nullptr) {
        dsp_patch_parameter_base* p = learning;
        // The learned id is stored and mapped before the value is routed below, so the controller
        // movement that teaches the parameter can also set it. Remap clears `learning`, so the
        // next event does not teach again.
        p->automation_id = id;
        Remap(p, id);
        send_int_to_gui(p->GetHandle(), ParameterMessages::kLearned, id);
    }
    const bool per_key = kind_of(id) > kLastChannelKind;
    if (per_key) {
        // Per-key values reach only polyphonic parameters (a non-polyphonic one mapped to key
        // 0 of the kind shares this key but has no voice above 0).
        const int32_t voice = id & 0x7F;
        for_each_under(id & kKindMask, [&](dsp_patch_parameter_base* p) {
            if (p->IsPolyphonic()) p->SetFromNormalized(time, voice, value);
        });
    }
    for_each_under(id, [&](dsp_patch_parameter_base* p) {
        // For key 0 the full id equals the kind's key, so this pass meets the polyphonic
        // parameters again; without the check they would be set twice.
        if (per_key && p->IsPolyphonic()) return;  // served above
        p->SetFromNormalized(time, 0, value);
    });
}

// Matches the exact key and writes voice 0. The data is raw value bytes, not a normalised position
// as in OnController.
void dsp_patch_manager::SetHostControlValue(int64_t time, int32_t id, const void* data, int32_t size) {
    for_each_under(id, [&](dsp_patch_parameter_base* p) { p->SetFromAutomation(time, 0, data, size); });
}
