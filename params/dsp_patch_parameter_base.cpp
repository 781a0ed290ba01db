/*
 * Moves a parameter's values between the GUI side, the modules it feeds and the host.
 * AllocateStorage must run before a value can be stored, and manager must be set before either
 * connect method, which fill the destinations list and register the handle. GUI messages come in
 * through OnMessage, are stored and then played by SendCurrentValue. Changes made on the audio
 * side are stored, shown to the host, marked dirty and queued, and WriteToQue later sends the
 * dirty values in one frame and clears their marks. GetEffectiveProgram picks the program that is
 * played.
 */
#include "params/dsp_patch_parameter_base.h"

#include <cstring>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/my_output_stream.h"
#include "engine/ug_base.h"
#include "params/ParameterMessages.h"
#include "params/dsp_patch_host.h"
#include "params/dsp_patch_manager.h"
#include "params/ug_patch_automator_out.h"
#include "params/ug_patch_param_setter.h"
#include "params/ug_patch_param_watcher.h"

dsp_patch_parameter_base::~dsp_patch_parameter_base() {
    // Destroyed with the graph (audio stopped): leave the queue and the handle map.
    if (pending_queue_ != nullptr) pending_queue_->RemoveClient(this);
    if (registered_master_ != nullptr) registered_master_->UnregisterObject(this);
}

// ---- Build time ----

void dsp_patch_parameter_base::AllocateStorage(int32_t programs, int32_t voices) {
    // Old values and dirty marks go with the old storages. Until this has run, VoiceCount is 0 and
    // StoreValue refuses every voice.
    storage.clear();
    sysex_template.reserve(kSysexTemplateChars);
    // A size of -1 selects one growable buffer per program in dsp_patch_storage; 0 or more selects
    // the single fixed block.
    const int32_t size = IsVariableSize() ? -1 : GetFixedSize();
    // Text and blob values arrive on the audio thread: a reserve per program keeps storing them
    // allocation-free. One voice gets the full reserve; many voices a small one each.
    const int32_t reserve =
        voices > 1 ? dsp_patch_storage::kVoiceReservedBytes : dsp_patch_storage::kReservedBytes;
    for (int32_t v = 0; v < voices; ++v)
        storage.push_back(std::make_unique<dsp_patch_storage>(programs, size, reserve));
}

// True means the stored bytes changed, not just that the value was accepted: storing an equal
// value answers false, and so does a voice or program out of range.
bool dsp_patch_parameter_base::StoreValue(int32_t voice, int32_t program, const void* data, int32_t size) {
    if (voice < 0 || voice >= VoiceCount()) return false;
    // The storage compares and copies exactly the fixed size, so shorter data would be read past
    // its end. Longer data passes, and its extra bytes are ignored.
    if (!IsVariableSize() && size < GetFixedSize()) return false;
    return storage[voice]->SetValue(data, size, program);
}

void dsp_patch_parameter_base::SetFlags(bool is_polyphonic, bool is_gate, bool immediately) {
    polyphonic = is_polyphonic;
    polyphonic_gate = is_gate;
    write_immediately = immediately;
}

void dsp_patch_parameter_base::SetAutomationId(int32_t id) {
    automation_id = id;
    // Without a manager only the id is stored; the controller map is not touched.
    if (manager != nullptr) manager->Remap(this, id);
}

std::u16string* dsp_patch_parameter_base::GuiTextScratch() {
    return registered_master_ != nullptr ? &registered_master_->GuiTextScratch() : nullptr;
}

// Does its work once: later calls find registered_master_ set and return. The pointer is kept so
// the destructor can unregister from the same master.
void dsp_patch_parameter_base::register_in_master() {
    if (manager == nullptr || manager->GetHost() == nullptr) return;
    TlAudioMaster* m = manager->GetHost()->GetAudioMaster();
    if (m == nullptr || registered_master_ != nullptr) return;
    m->RegisterObjectAs(this, handle);
    registered_master_ = m;
}

// Keeps the list free of duplicates. A plug listed twice would get each value twice, and a gate
// would start or release its note once more for the repeat.
void dsp_patch_parameter_base::add_destination(UPlug* plug) {
    if (plug == nullptr) return;
    for (UPlug* d : destinations)
        if (d == plug) return;
    destinations.push_back(plug);
}

// The plug `index` of the DSP module made for the owning GUI module is the parameter's own
// plug. A parameter pin of a module is fed by a hidden source (or, for an output, feeds a
// watcher): the plug at the far end of its first connection is the destination.
void dsp_patch_parameter_base::ConnectToOwnPlug(int32_t index) {
    // Registration comes before the module lookup, so the handle can receive GUI messages even
    // when no module or plug is found below.
    register_in_master();
    if (manager == nullptr || manager->GetHost() == nullptr) return;
    dsp_patch_host* host = manager->GetHost();
    ug_base* module = host->FindModuleByGuiHandle(gui_module_handle);
    if (module == nullptr || index < 0 || index >= module->PlugCount()) return;
    own_plug = module->plugs[index];
    if (own_plug->IsConnected()) {
        UConnection* c = own_plug->connections.front();
        // The connection may run either way, so the end that is not own_plug is taken.
        add_destination(c->from == own_plug ? c->to : c->from);
    }
    // An output's value comes from the module, so the parameter is watched. SendCurrentValue also
    // tests this direction and sends nothing for such a parameter.
    if (own_plug->direction == UPlug::DR_OUT) {
        if (ug_patch_param_watcher* w = host->GetParameterWatcher()) w->AddWatchedParameter(this);
    }
}

// The destinations added here are the setter's own outputs, not the plugs passed in. A value sent
// to such an output reaches the plug through the connection made below.
void dsp_patch_parameter_base::ConnectOutputs(const std::vector<UPlug*>& plugs) {
    register_in_master();
    if (manager == nullptr || manager->GetHost() == nullptr) return;
    ug_patch_param_setter* setter = manager->GetHost()->GetParameterSetter();
    if (setter == nullptr) return;
    for (UPlug* plug : plugs) {
        if (plug == nullptr) continue;
        UPlug* source = nullptr;
        // Gate, voice active and voice id use fixed outputs of the setter. Any other id gets a new
        // output for each plug, with that plug's datatype.
        switch (automation_id) {
            case kIdGate:
                source = setter->GetPlug(ug_patch_param_setter::PN_GATE);
                break;
            case kIdVoiceActive:
                source = setter->GetPlug(ug_patch_param_setter::PN_VOICE_ACTIVE);
                break;
            case kIdVirtualVoiceId:
                source = setter->GetPlug(ug_patch_param_setter::PN_VOICE_ID);
                break;
            default:
                source = setter->AddParameterOutput(plug->datatype);
                break;
        }
        add_destination(source);
        // An installed connect_routine replaces the plain UPlug::Connect.
        if (UPlug::connect_routine != nullptr) {
            UPlug::connect_routine(source, plug);
        } else {
            UPlug::Connect(source, plug);
        }
        source->flags |= UPlug::kChanged;
    }
}

// ---- Values ----

const dsp_patch_storage* dsp_patch_parameter_base::Storage(int32_t voice) const {
    return voice >= 0 && voice < VoiceCount() ? storage[voice].get() : nullptr;
}

// A storage with a single program belongs to a parameter that ignores program changes. With the
// manager on program 5 it still answers 0, while a storage of 128 programs answers 5.
int32_t dsp_patch_parameter_base::GetEffectiveProgram() const {
    if (storage.empty() || storage[0]->GetProgramCount() == 1 || manager == nullptr) return 0;
    return manager->GetCurrentProgram();
}

const uint8_t* dsp_patch_parameter_base::CurrentData(int32_t voice, int32_t* size) const {
    *size = 0;
    const dsp_patch_storage* s = Storage(voice);
    if (s == nullptr) return nullptr;
    const int32_t program = GetEffectiveProgram();
    *size = s->GetSize(program);
    return s->GetData(program);
}

// Only stores: nothing is played, marked dirty or told to the host, and the result of StoreValue
// is dropped.
void dsp_patch_parameter_base::SetValueCurrent(const void* data, int32_t size, int32_t voice) {
    StoreValue(voice, GetEffectiveProgram(), data, size);
}

// False is kept for a gate that found no voice; the other early exits answer true so that callers
// go on to the next destination.
bool dsp_patch_parameter_base::output_to(UPlug* destination, int64_t time, int32_t voice) {
    int32_t size = 0;
    const uint8_t* data = CurrentData(voice, &size);
    // Null data with size 0 is an empty text or blob and is still sent. An invalid voice looks the
    // same here, which is why callers check Storage(voice) first.
    if (data == nullptr && size > 0) return true;
    if (!polyphonic) {
        SendValueToConnections(time, destination, size, data);
        return true;
    }
    dsp_patch_host* host = manager != nullptr ? manager->GetHost() : nullptr;
    if (host == nullptr) return true;
    // The note is started or released before the value is sent. If NoteOn fails, this destination
    // gets no value.
    if (polyphonic_gate) {
        // The value's four bytes read as a float: for the int gate (virtual voice id) this is
        // the same test as an int above 0.
        float gate = 0.0f;
        // A value shorter than four bytes leaves gate at 0 and so counts as a release.
        if (size >= 4) std::memcpy(&gate, data, 4);
        const int32_t mode = manager->GetVoiceAllocationMode();
        if (gate > 0.0f) {
            if (!host->NoteOn(time, voice, mode)) return false;
        } else {
            host->ReleaseKey(time, voice, mode);
        }
    }
    host->SendValueToVoiceOfNote(time, destination, voice, size, data);
    return true;
}

void dsp_patch_parameter_base::OutputValue(int64_t time, int32_t voice) {
    if (Storage(voice) == nullptr) return;
    for (UPlug* d : destinations) {
        // A gate without a free voice ends the loop, so the remaining destinations are not tried.
        if (!output_to(d, time, voice)) return;
    }
}

void dsp_patch_parameter_base::SetFromAutomation(int64_t time, int32_t voice, const void* data,
                                                 int32_t size) {
    if (Storage(voice) == nullptr) return;
    // An unchanged value stops here: it is not played, shown to the host or queued again. A
    // controller that repeats the same value therefore costs only the comparison.
    if (!StoreValue(voice, GetEffectiveProgram(), data, size)) return;
    OutputValue(time, voice);
    // With no GUI module there is no one to report to, so the value has been played and the work
    // is done.
    if (IsAudioOnly()) return;
    tell_host_of_own_change(voice);
    report_to_host = true;
    // The mark is set before the queue learns of this client, because WriteToQue writes nothing
    // when it finds no dirty value.
    storage[voice]->SetDirty(GetEffectiveProgram(), true);
    register_as_writer();
}

// Plays a stored value whether or not it changed, as after a GUI message. It sets no dirty mark,
// so a value from the GUI is not echoed back.
void dsp_patch_parameter_base::SendCurrentValue(bool resend, int32_t voice, int64_t time) {
    if (own_plug != nullptr && own_plug->direction == UPlug::DR_OUT) return;
    if (Storage(voice) == nullptr) return;
    for (UPlug* d : destinations) {
        ug_base* module = d->owner;
        if (module != nullptr) module->ScheduleIfPending();
        // At the given sample (a program change's), never before the module's own clock.
        const int64_t at = module != nullptr ? (time > module->clock ? time : module->clock) : (time > 0 ? time : 0);
        // Leaves only the loop: the MIDI output below still runs after a gate found no voice.
        if (!output_to(d, at, voice)) break;
    }
    // The value leaves as MIDI once per change, not once per destination.
    if (destinations.empty() || manager == nullptr || manager->GetHost() == nullptr) return;
    // This is the value of voice 0, whichever voice was sent. A negative result means there is
    // nothing to send as MIDI.
    const float x = GetNormalized();
    if (x < 0.0f) return;
    if (ug_patch_automator_out* out = manager->GetHost()->GetPatchAutomatorOut())
        out->SendAutomation(x, automation_id, sysex_template, resend);
}

// For a value that is already stored: it reports the change without playing it. The given program
// may differ from the one now playing.
void dsp_patch_parameter_base::MarkDirtyAndQueue(int32_t voice, int32_t program) {
    if (IsAudioOnly() || Storage(voice) == nullptr) return;
    report_to_host = true;
    tell_host_of_own_change(voice);
    storage[voice]->SetDirty(program < 0 ? GetEffectiveProgram() : program, true);
    register_as_writer();
}

// The value came out of a plug, so it is stored and reported but not sent to the destinations. A
// parameter that is not polyphonic keeps one value, so any voice number becomes 0.
void dsp_patch_parameter_base::TakeWatchedValue(int32_t voice, UPlug* plug) {
    if (!polyphonic) voice = 0;
    if (Storage(voice) == nullptr || plug == nullptr) return;
    TakeValueFromPlug(voice, plug);
    if (IsAudioOnly()) return;
    tell_host_of_own_change(voice);
    report_to_host = true;
    storage[voice]->SetDirty(GetEffectiveProgram(), true);
    register_as_writer();
}

void dsp_patch_parameter_base::tell_host_of_own_change(int32_t voice) {
    // GetNormalized describes voice 0, so changes in other voices are not told to the host.
    if (host_index < 0 || voice != 0 || manager == nullptr || manager->GetHost() == nullptr) return;
    manager->GetHost()->HostValueChanged(host_index, GetEffectiveProgram(), GetNormalized());
}

void dsp_patch_parameter_base::register_as_writer() {
    if (IsAudioOnly() || manager == nullptr || manager->GetHost() == nullptr) return;
    interThreadQue* q = manager->GetHost()->GetDspToGuiQueue();
    if (q == nullptr) return;
    // Remembered so the destructor can take this client off the queue; otherwise the queue could
    // call a deleted object.
    pending_queue_ = q;
    q->AddClient(this, write_immediately);
}

// ---- Messages ----

bool dsp_patch_parameter_base::ReadValue(my_input_stream& in, int32_t voice, int32_t program) {
    int32_t size = GetFixedSize();
    // A fixed-size value has no size in the stream, so both ends must agree on the type.
    if (IsVariableSize()) in >> size;
    if (in.failed()) return false;
    if (voice < 0 || voice >= VoiceCount()) return false;
    return storage[voice]->ReadValue(in, size, program);
}

void dsp_patch_parameter_base::WriteValue(my_output_stream& out, int32_t voice, int32_t program) {
    const dsp_patch_storage* s = Storage(voice);
    // A missing voice is written as size 0 for text or blob and as zero bytes for a fixed type, so
    // the reader finds the usual layout.
    const int32_t size = s != nullptr ? s->GetSize(program) : (IsVariableSize() ? 0 : GetFixedSize());
    if (IsVariableSize()) out << size;
    if (s != nullptr && s->GetData(program) != nullptr) {
        out.Write(s->GetData(program), size);
    } else {
        const uint8_t zeros[8] = {};
        if (size > 0) out.Write(zeros, size);
    }
}

void dsp_patch_parameter_base::OnMessage(int32_t id, my_input_stream* stream) {
    if (stream == nullptr) return;
    my_input_stream& in = *stream;
    if (id == ParameterMessages::kValue) {
        uint8_t flag = 0;
        int32_t program = 0;
        int32_t voice = 0;
        in.Read(&flag, 1);
        in >> program;
        // The voice is in the message only for a polyphonic parameter. Reading it otherwise would
        // take the first bytes of the value.
        if (polyphonic) in >> voice;
        if (in.failed()) return;
        // A value that could not be read ends the message here: nothing plays and gui_values_read
        // keeps its old count.
        if (!ReadValue(in, voice, program)) return;
        int32_t sent = 0;
        in >> sent;
        if (!in.failed()) gui_values_read = static_cast<uint32_t>(sent);
        // A value for another program is only stored; it is not played now.
        if (program == GetEffectiveProgram()) SendCurrentValue(flag != 0, voice);
        // The host may have set a later value that played before this message was read.
        if (host_index >= 0 && voice == 0 && manager != nullptr && manager->GetHost() != nullptr)
            manager->GetHost()->ReplayHostValue(host_index, program);
    } else if (id == ParameterMessages::kAutomationId) {
        // Starts at -1, and a short message changes nothing because the id is applied only after a
        // good read.
        int32_t value = -1;
        in >> value;
        if (!in.failed()) SetAutomationId(value);
    } else if (id == ParameterMessages::kAutomationSysex) {
        // Read into the master's reserved buffer, then copied into the template's own room:
        // a learned SysEx template of usual length does not allocate here.
        std::u16string local;
        std::u16string& text = registered_master_ != nullptr ? registered_master_->GuiTextScratch() : local;
        in >> text;
        if (!in.failed()) sysex_template.assign(text);
    } else if (id == ParameterMessages::kMetaData) {
        ReadMetaData(in);
    }
}

// Runs in two passes because the header needs the total length before the records. With 4-byte
// values and programs 2 and 5 dirty in one voice, the first pass finds count 2 and bytes 8.
void dsp_patch_parameter_base::WriteToQue(my_output_stream& out) {
    const bool variable = IsVariableSize();
    int32_t count = 0;
    int32_t bytes = 0;
    for (const auto& s : storage) {
        if (!s->AnyDirty()) continue;
        for (int32_t p = 0; p < s->GetProgramCount(); ++p) {
            if (!s->IsDirty(p)) continue;
            ++count;
            bytes += s->GetSize(p);
        }
    }
    // The values may have gone out in an earlier frame, so no empty frame is written.
    if (count == 0) return;
    // One flag covers the whole frame, so a single change made by the audio side marks all its
    // records for reporting.
    const uint8_t flag =
        report_to_host ? ParameterMessages::kFlagReportToHost : ParameterMessages::kFlagFromHost;
    ParameterMessages::WriteValueToGuiHeader(
        out, handle, ParameterMessages::ValueToGuiLength(count, variable, bytes), flag);
    for (int32_t v = 0; v < VoiceCount(); ++v) {
        dsp_patch_storage& s = *storage[v];
        if (!s.AnyDirty()) continue;
        // Programs go out from highest to lowest, so 5 comes before 2 in the example above.
        for (int32_t p = s.GetProgramCount() - 1; p >= 0; --p) {
            if (!s.IsDirty(p)) continue;
            ParameterMessages::WriteValueToGuiRecord(out, v, p, variable, s.GetData(p), s.GetSize(p));
            // Cleared as soon as the record is written, so a later change marks it again and goes
            // into a new frame.
            s.SetDirty(p, false);
        }
    }
    ParameterMessages::WriteValueToGuiEnd(out, gui_values_read);
    report_to_host = false;
}
