/*
 * Keeps a container's patch parameters in a multimap keyed by owning module, and carries their
 * state between the project archive, the GUI clients, the plug-in host and the audio side. A
 * parameter enters by being loaded in Serialize, made from a module description in
 * RegisterParameter, or made on demand in FindHostControl. It leaves in RemoveModuleParameters or
 * in the destructor, which also take it out of the handle registry. Program changes from either
 * side pass through SetProgram, where two flags tell the code being called what kind of change is
 * under way. Field changes go out through OnFieldChanged, and messages from the audio side come in
 * through OnMessage.
 */
#include "params/CPatchManager.h"

#include <algorithm>
#include <cstdint>

#include "document/IPlug.h"
#include "document/values/GuiPatchAutomator.h"
#include "engine/HandleRegistry.h"
#include "engine/my_output_stream.h"
#include "params/ControllerRoutines.h"
#include "params/HostControls.h"
#include "params/ParameterMessages.h"
#include "params/ParameterRecordWriters.h"
#include "params/PatchParameter.h"
#include "params/PatchParameter_host.h"
#include "params/PersistanceRegistry.h"
#include "params/control_mapper_sdk2_patchmem.h"
#include "params/dsp_patch_container_host.h"
#include "params/dsp_patch_manager.h"
#include "params/patch_container_link.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/Module_Info.h"

TL_IMPLEMENT_SERIAL(CPatchManager, CObject, 1, false)

namespace {

// Bits of a description's flags as RegisterParameter reads them. The two polyphonic bits are
// applied to loaded and new parameters alike, the other two only to a parameter made there.
constexpr uint32_t kDescriptionIgnoreProgramChange = 1u << 1;
constexpr uint32_t kDescriptionPrivate = 1u << 17;
constexpr uint32_t kDescriptionPolyphonic = 1u << 22;
constexpr uint32_t kDescriptionPolyphonicGate = 1u << 23;

// SetProgramName accepts -1 for the current program, which this check refuses, so -1 has to be
// replaced before the check is made.
bool is_program(int32_t program) {
    return program >= 0 && program < PatchParameter_base::kProgramCount;
}

// Maps a description's datatype to a parameter class. Any other number, 5 for example, gives null,
// which RegisterParameter hands on to its caller before anything has been registered.
std::unique_ptr<PatchParameter_base> make_parameter(const ModuleParameterDescription& d) {
    switch (d.datatype) {
        case 0:
            return std::make_unique<PatchParameterEnum>(d);
        case 1:
            return std::make_unique<PatchParameterText>(d);
        case 4:
            return std::make_unique<PatchParameterBool>(d);
        case 6:
            return std::make_unique<PatchParameterFloat>(d);
        case 8:
            return std::make_unique<PatchParameterInt>(d);
        case 10:
            return std::make_unique<PatchParameterBlob>(d);
        default:
            return nullptr;
    }
}

// Rows with a class of their own return from the switch, so the range, name, automation and
// polyphonic settings of the table are applied here only to the generic float, int and bool
// parameters. A row of another datatype gives null.
std::unique_ptr<PatchParameter_base> make_host_parameter(int32_t row_index) {
    switch (row_index) {
        case HC_PATCH_COMMANDS:
            return std::make_unique<PatchParameter_host_PatchCommands>();
        case HC_MIDI_CHANNEL_IN:
            return std::make_unique<PatchParameter_host_MidiChannelIn>();
        case HC_PROGRAM_NAMES_LIST:
            return std::make_unique<PatchParameter_host_ProgramNamesList>();
        case HC_PROGRAM:
            return std::make_unique<PatchParameter_host_Program>();
        case HC_PROGRAM_NAME:
            return std::make_unique<PatchParameter_host_ProgramName>();
        case HC_VOICE_ALLOCATION_MODE:
            return std::make_unique<PatchParameter_host_VoiceAllocationMode>();
        default:
            break;
    }
    const host_control_row& row = GetHostControlRow(row_index);
    std::unique_ptr<PatchParameter_base> parameter;
    if (row.datatype == 6) {
        auto p = std::make_unique<PatchParameterFloat>();
        p->GetMetaData().SetRange(row.minimum, row.maximum);
        parameter = std::move(p);
    } else if (row.datatype == 8) {
        auto p = std::make_unique<PatchParameterInt>();
        // The table's limits are converted to integers by dropping any fraction: a maximum of
        // 127.0 becomes 127.
        p->GetMetaData().SetRange(static_cast<int32_t>(row.minimum), static_cast<int32_t>(row.maximum));
        parameter = std::move(p);
    } else if (row.datatype == 4) {
        parameter = std::make_unique<PatchParameterBool>();
    } else {
        return nullptr;
    }
    parameter->SetName(row.parameter_name);
    parameter->SetAutomation(row.automation);
    parameter->SetPolyphonic(row.polyphonic);
    parameter->SetPolyphonicGate(row.polyphonic_gate);
    return parameter;
}

}  // namespace

// ---- PmParameterIterator ----

PmParameterIterator::PmParameterIterator(CPatchManager* manager, int32_t module_handle)
    : manager_(manager), module_handle_(module_handle), it_(manager->GetParameters().begin()) {
    // The first entry of the map may belong to an unrelated module. Skipping here makes Current
    // valid straight after construction, without a call to First.
    SkipNonMatching();
}

// Walks from the owner outwards, so a container's handle also matches parameters of modules nested
// inside it. A parameter without an owner matches no handle, because the walk starts at null.
bool PmParameterIterator::Matches(const PatchParameter_base* parameter) const {
    const patch_module_link* module = parameter->GetOwner();
    // Containers nest only finitely; the bound stops a corrupt parent chain from looping.
    for (int depth = 0; module != nullptr && depth < 10000; ++depth) {
        if (module->GetModuleHandle() == module_handle_) return true;
        module = module->GetParentContainer();
    }
    return false;
}

void PmParameterIterator::SkipNonMatching() {
    auto& map = manager_->GetParameters();
    while (it_ != map.end() && !Matches(it_->second)) ++it_;
}

int32_t PmParameterIterator::First() {
    it_ = manager_->GetParameters().begin();
    SkipNonMatching();
    return 0;
}

int32_t PmParameterIterator::Next() {
    // At the end the position stays where it is, so further calls are harmless: IsDone keeps
    // answering true and Current keeps giving null.
    if (it_ != manager_->GetParameters().end()) ++it_;
    SkipNonMatching();
    return 0;
}

int32_t PmParameterIterator::IsDone(bool* done) {
    if (done != nullptr) *done = it_ == manager_->GetParameters().end();
    return 0;
}

int32_t PmParameterIterator::Current(IGuiHostParameter** parameter) {
    if (parameter != nullptr)
        *parameter =
            it_ == manager_->GetParameters().end() ? nullptr : static_cast<IGuiHostParameter*>(it_->second);
    return 0;
}

int32_t PmParameterIterator::Release() {
    delete this;
    return 0;
}

// ---- CPatchManager ----

CPatchManager::CPatchManager() {
    BuildControllerNameTable();
}

CPatchManager::CPatchManager(patch_container_link* container) : container_(container) {
    BuildControllerNameTable();
}

CPatchManager::~CPatchManager() {
    // The adapters leave the plugs' values and the panel adapter's pins before anything goes.
    patch_memory_.clear();
    panel_adapter_.reset();
    HandleRegistry* registry = Registry();
    for (auto& [module, parameter] : parameters_) {
        // The entry is removed only if the registry really maps the handle to this parameter; the
        // same number may be held by another object, whose entry must stay.
        if (registry != nullptr && registry->Find(parameter->GetHandle()) == parameter)
            registry->Unregister(parameter);
        delete parameter;
    }
    parameters_.clear();
}

// The registry given to RegisterParameterHandles comes first, then the container's. A manager made
// by the archive has neither until it is linked, so callers must allow for null.
HandleRegistry* CPatchManager::Registry() const {
    if (registry_ != nullptr) return registry_;
    return container_ != nullptr ? container_->GetHandleRegistry() : nullptr;
}

void CPatchManager::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        StoreRecord(ar);
        return;
    }
    // Each field is read according to the file version, and a field the version lacks keeps its
    // initial value. Loaded parameters join the map here but not the handle registry;
    // RegisterParameterHandles enters them later.
    const int32_t version = ar.GetFileVersion();
    ar >> program_;
    // A hostile current program would address programs no storage has.
    if (!is_program(program_)) program_ = 0;
    // Files before 111000 leave the MIDI channel at -1 and the voice allocation mode at 0x300.
    // Version 111000 itself has one byte after the channel, which is read only to keep the stream
    // in step; later versions have the mode there.
    if (version >= 111000) {
        ar >> midi_channel_;
        if (version == 111000) {
            uint8_t skipped = 0;
            ar >> skipped;
        } else {
            ar >> voice_allocation_mode_;
        }
    }

    int32_t name_count = 0;
    ar >> name_count;
    // Each pair takes at least its int32 program and a one-byte text length.
    if (name_count < 0 || static_cast<int64_t>(name_count) * 5 > static_cast<int64_t>(ar.BytesLeft()))
        throw CArchiveException(CArchiveException::endOfFile);
    for (int32_t i = 0; i < name_count; ++i) {
        int32_t program = 0;
        ar >> program;
        std::u16string name = ar.ReadString();
        // The name has been read by now even when its program is out of range, so the next pair
        // starts at the right place; only the storing is skipped. A program listed twice keeps the
        // later name.
        if (is_program(program)) program_names_[program] = std::move(name);
    }
    if (version < 95311) return;

    int64_t limit = -1;  // unbounded: the list ends at a negative id
    // Versions 95311 to 95320 store a count before the list. With a count of 2 at most two ids are
    // read, a negative count reads none, and a negative id still ends the list early.
    if (version <= 95320) {
        int32_t count = 0;
        ar >> count;
        limit = std::max(count, 0);
    }
    for (int64_t n = 0; limit < 0 || n < limit; ++n) {
        int32_t id = 0;
        ar >> id;
        if (id < 0) break;
        std::unique_ptr<UniqueSnowflake> object = PersistanceRegistry::Create(id);
        auto* parameter = dynamic_cast<PatchParameter_base*>(object.get());
        // An unregistered id (or one of the audio side) has no record length to skip by:
        // the list stops here.
        if (parameter == nullptr) break;
        // Ownership moves to a pointer of the parameter's type, so an exception from Serialize
        // deletes this parameter, while those already in the map stay with the manager. The
        // pointer lets go only once the map holds the parameter. The map key is the owner, so the
        // insertion has to follow Serialize.
        object.release();
        std::unique_ptr<PatchParameter_base> owned(parameter);
        owned->Serialize(ar);
        owned->SetManager(this);
        parameters_.emplace(owned->GetOwner(), owned.get());
        owned.release();
    }
}

void CPatchManager::StoreRecord(CArchive& ar) {
    PatchManagerRecord record;
    record.program = program_;
    record.midi_channel = midi_channel_;
    record.voice_allocation_mode = voice_allocation_mode_;
    record.names.assign(program_names_.begin(), program_names_.end());
    // Parameters that are not persistent are left out: the record has no such flag, so they
    // would come back persistent and join the host's state chunk and the front of the VST
    // parameter list. They are made again as the project loads (a module's description
    // declares them, a host control is made on demand), as they were made before.
    std::vector<PatchParameter_base*> stored;
    // A negative persistence id also keeps a parameter out, since the loader takes a negative id
    // as the end of the list and would drop everything after it.
    for (const auto& [module, parameter] : parameters_)
        if (parameter->IsPersistent() && parameter->GetProjectPersistId() >= 0) stored.push_back(parameter);
    // In the owners' handle order rather than the map's (object addresses), so that the same
    // document stores the same bytes every time; one owner's parameters keep their order.
    std::stable_sort(stored.begin(), stored.end(), [](const PatchParameter_base* a, const PatchParameter_base* b) {
        const auto key = [](const PatchParameter_base* p) {
            // Parameters without an owner sort first: INT64_MIN is below any 32-bit handle,
            // negative ones included.
            return p->GetOwner() != nullptr ? static_cast<int64_t>(p->GetOwner()->GetModuleHandle()) : INT64_MIN;
        };
        return key(a) < key(b);
    });
    for (PatchParameter_base* parameter : stored) {
        ParameterRecord r;
        r.persist_id = parameter->GetProjectPersistId();
        // The writer holds a plain pointer to the parameter, so the record may be used only while
        // the map still owns that parameter. Here it lasts no longer than this call.
        r.body_writer = [parameter](CArchive& a) { parameter->Serialize(a); };
        record.parameters.push_back(std::move(r));
    }
    WritePatchManagerRecord(ar, ar.GetFileVersion(), record);
}

int32_t CPatchManager::AddGuiClient(IPluginGui* client) {
    // Duplicates are not looked for: a client added twice is told twice of each change, and each
    // RemoveGuiClient call takes out one entry.
    clients_.push_back(client);
    return 0;
}

int32_t CPatchManager::RemoveGuiClient(IPluginGui* client) {
    auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it != clients_.end()) clients_.erase(it);
    return 0;
}

int32_t CPatchManager::GetParameter(int32_t handle, IGuiHostParameter** parameter) {
    if (parameter == nullptr) return 0;
    *parameter = nullptr;
    PatchParameter_base* found = nullptr;
    // The registry is asked first. The scan of the map serves when there is no registry, or when
    // it holds no parameter under that handle. An unknown handle gives a null parameter, and the
    // return value is 0 either way.
    if (HandleRegistry* registry = Registry())
        found = dynamic_cast<PatchParameter_base*>(registry->Find(handle));
    if (found == nullptr) found = GetParameterByHandle(handle);
    *parameter = found;
    return 0;
}

int32_t CPatchManager::CreateParameterIterator(int32_t module_handle, PmParameterIterator** iterator) {
    // The iterator keeps a position in the live map. Adding parameters leaves that position valid,
    // but removing the parameter it stands on does not, so it should be released or restarted with
    // First before such a removal.
    if (iterator != nullptr) *iterator = new PmParameterIterator(this, module_handle);
    return 0;
}

void CPatchManager::RegisterParameterHandles(HandleRegistry* registry) {
    // The registry is remembered even when null; Registry then falls back to the container's.
    registry_ = registry;
    if (registry == nullptr) return;
    for (auto& [module, parameter] : parameters_) registry->Register(parameter);
}

namespace {

// FNV-1a over the module's handle, the parameter's id and its name.
uint32_t parameter_handle_seed(const patch_module_link* module, const ModuleParameterDescription& d) {
    uint32_t h = 2166136261u;
    // Each word goes in as four bytes, lowest first, so the result does not depend on the
    // machine's byte order. A name character is widened to a full word: 'A' is mixed as 0x41, 0,
    // 0, 0. Changing this order or width would change the derived handles that stored chunks and
    // presets refer to.
    const auto mix = [&h](uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            h ^= (word >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
    };
    mix(static_cast<uint32_t>(module != nullptr ? module->GetModuleHandle() : 0));
    mix(static_cast<uint32_t>(d.parameter_id));
    for (const char16_t c : d.name) mix(c);
    return h;
}

}  // namespace

PatchParameter_base* CPatchManager::RegisterParameter(patch_module_link* module,
                                                      const ModuleParameterDescription& description) {
    // A parameter loaded from the project is reused and keeps its handle, automation and private
    // setting; only the polyphonic flags, the SDK generation and the metadata are refreshed from
    // the description. A negative id is not found by FindParameter, so it makes a new parameter on
    // each call.
    PatchParameter_base* parameter = FindParameter(module, description.parameter_id);
    std::unique_ptr<PatchParameter_base> made;
    if (parameter == nullptr) {
        made = make_parameter(description);
        if (made == nullptr) return nullptr;
        made->SetPrivate((description.flags & kDescriptionPrivate) != 0);
        // The owner is the key of the map, so it must be set before AddParameter inserts the
        // parameter; FindParameter would otherwise miss it under its module.
        made->SetOwner(module);
        parameter = made.get();
    }
    parameter->SetPolyphonic((description.flags & kDescriptionPolyphonic) != 0);
    parameter->SetPolyphonicGate((description.flags & kDescriptionPolyphonicGate) != 0);
    parameter->SetSdkGeneration1(module != nullptr && module->GetSdkGeneration() == 1);
    if (!description.metadata.empty()) {
        if (auto* e = dynamic_cast<PatchParameterEnum*>(parameter))
            e->GetMetaData().SetEnumList(description.metadata);
        if (auto* t = dynamic_cast<PatchParameterText*>(parameter))
            t->GetMetaData().SetFileTypeText(description.metadata);
    }
    if (made == nullptr) return parameter;

    if (HandleRegistry* registry = Registry()) {
        // Chunks and presets refer to parameters by handle: one made at load (its module's
        // description did not declare it, so the project stores none) takes a handle derived
        // from its module's stored handle, its id and its name, the same in every process.
        made->SetHandle(registry->HandleFromSeed(parameter_handle_seed(module, description)));
        registry->Register(made.get());
    }
    made->SetAutomation(description.automation);
    // Set before AllocateStorage, because a parameter that ignores program changes holds one
    // program per voice.
    made->SetIgnoreProgramChange((description.flags & kDescriptionIgnoreProgramChange) != 0);
    AddParameter(made.get());
    made->AllocateStorage(true);
    return made.release();
}

void CPatchManager::AddParameter(PatchParameter_base* parameter) {
    parameter->SetManager(this);
    if (HandleRegistry* registry = Registry()) {
        // RegisterParameter and FindHostControl have already registered the parameter when they
        // call this, so a new handle is given only when another object holds the parameter's
        // number.
        if (registry->IsHandleTakenByOther(parameter)) registry->RegisterWithNewHandle(parameter);
    }
    // A multimap puts equal keys in insertion order, so a module's parameters stay in the order
    // they were added. StoreRecord's stable sort relies on this.
    parameters_.emplace(parameter->GetOwner(), parameter);
}

PatchParameter_base* CPatchManager::FindParameter(patch_module_link* module, int32_t parameter_id) const {
    if (parameter_id < 0) return nullptr;
    // With a null module this searches the parameters that have no owner. If two parameters of one
    // module share an id, the one added first is found.
    auto [first, last] = parameters_.equal_range(module);
    for (auto it = first; it != last; ++it)
        if (it->second->GetParameterId() == parameter_id) return it->second;
    return nullptr;
}

void CPatchManager::RemoveModuleParameters(patch_module_link* module, int32_t parameter_id) {
    HandleRegistry* registry = Registry();
    auto [it, last] = parameters_.equal_range(module);
    while (it != last) {
        PatchParameter_base* parameter = it->second;
        if (parameter_id != -1 && parameter->GetParameterId() != parameter_id) {
            ++it;
            continue;
        }
        // A parameter the registry does not hold under its handle is only marked as removed, which
        // leaves alone any other object registered with that number.
        if (registry != nullptr && registry->Find(parameter->GetHandle()) == parameter)
            registry->Unregister(parameter);
        else
            parameter->SetHandle(UniqueSnowflake::kRemovedHandle);
        // The entry is erased before the parameter is deleted, so the map holds no dangling
        // pointer while the destructor runs. Erasing from a multimap leaves other iterators valid,
        // so the end of the range still holds.
        it = parameters_.erase(it);
        delete parameter;
    }
}

void CPatchManager::RemoveParametersOwnedOutside(const std::unordered_set<const patch_module_link*>& modules) {
    // Owners are collected first because RemoveModuleParameters erases from the map this loop
    // walks. Equal keys are adjacent, so comparing with the last collected owner is enough to
    // avoid repeats: owners A, A, B give A, B.
    std::vector<patch_module_link*> strangers;
    for (const auto& [module, parameter] : parameters_)
        if (module != nullptr && !modules.contains(module) &&
            (strangers.empty() || strangers.back() != module))
            strangers.push_back(module);
    for (patch_module_link* module : strangers) RemoveModuleParameters(module);
}

PatchParameter_base* CPatchManager::GetParameterByHandle(int32_t handle) const {
    for (const auto& [module, parameter] : parameters_)
        if (parameter->GetHandle() == handle) return parameter;
    return nullptr;
}

PatchParameter_base* CPatchManager::GetParameterByPlug(const void* plug) const {
    // Without this test a null plug could match the first parameter that has no document plug.
    if (plug == nullptr) return nullptr;
    for (const auto& [module, parameter] : parameters_)
        if (parameter->GetDocumentPlug() == plug) return parameter;
    return nullptr;
}

PatchParameter_base* CPatchManager::GetModuleHostControl(patch_module_link* module,
                                                         const std::u16string& name) const {
    // Looks only among this module's own parameters, whereas FindHostControl searches those of all
    // modules in the map.
    auto [first, last] = parameters_.equal_range(module);
    for (auto it = first; it != last; ++it)
        if (it->second->GetHostControlName() == name) return it->second;
    return nullptr;
}

PatchParameter_base* CPatchManager::FindHostControl(const std::u16string& name, bool create) {
    // An existing parameter with this name is returned whichever module owns it; one made below
    // belongs to the container itself.
    for (const auto& [module, parameter] : parameters_)
        if (parameter->GetHostControlName() == name) return parameter;
    if (!create) return nullptr;

    const int32_t row = LookupHostControl(name);
    if (row < 0 || row == HC_RESERVED) return nullptr;
    std::unique_ptr<PatchParameter_base> parameter = make_host_parameter(row);
    if (parameter == nullptr) return nullptr;
    parameter->SetOwner(container_);
    parameter->SetHostControlName(name);
    parameter->SetPersistent(false);
    parameter->SetPrivate(true);
    parameter->SetManager(this);
    // A default-constructed parameter ignores program changes: one program per voice.
    parameter->AllocateStorage(true);
    // The handle is a fresh one, not derived from a seed as in RegisterParameter, so it should not
    // be kept as a reference between sessions.
    if (HandleRegistry* registry = Registry()) registry->RegisterWithNewHandle(parameter.get());
    AddParameter(parameter.get());
    return parameter.release();
}

void CPatchManager::ClearConnectedPlugs() {
    for (auto& [module, parameter] : parameters_) parameter->ClearConnectedPlugs();
}

void CPatchManager::SetProgram(int32_t program) {
    if (!is_program(program)) return;
    program_ = program;
    // The audio side is told first, except when the change came from there. The parameters follow,
    // and the plug-in link comes last, so that the host's display is refreshed after the
    // parameters have moved to the new program. Setting the current program again repeats all of
    // this.
    if (sink_ != nullptr && !program_from_dsp_) sink_->SendProgram(program);
    if (container_ != nullptr) container_->NotifyProgramChanged();
    changing_program_ = true;
    for (auto& [module, parameter] : parameters_) parameter->OnProgramChange(program);
    changing_program_ = false;
    if (plugin_ != nullptr) {
        plugin_->SetCurrentProgram(program);
        plugin_->UpdateDisplay();
    }
}

void CPatchManager::SetProgramFromAudio(int32_t program) {
    // The audio side plays the program already: nothing goes back to it. The program the
    // plug-in's host has selected is the one to follow, whatever number the news carries (a
    // later change may have overtaken it).
    if (plugin_ != nullptr && plugin_->SelectedProgram() >= 0) program = plugin_->SelectedProgram();
    // With program 3 current, news of 5 and 7 selected in the host, 7 is taken over; had the host
    // selected 3, nothing would happen. A negative selection leaves the number from the news in
    // force.
    if (program == program_) return;
    // Clears both flags and leaves the host change even if SetProgram throws, which would
    // otherwise leave changing_program_ set. It is created after the early return, so
    // LeaveHostChange is not called for a change that was not entered.
    struct restore {
        CPatchManager* m;
        ~restore() {
            m->program_from_dsp_ = false;
            m->changing_program_ = false;
            if (m->plugin_ != nullptr) m->plugin_->LeaveHostChange();
        }
    } guard{this};
    if (plugin_ != nullptr) plugin_->EnterHostChange();
    program_from_dsp_ = true;
    SetProgram(program);
}

std::u16string CPatchManager::GetProgramName(int32_t program) const {
    if (program == -1) program = program_;
    if (auto it = program_names_.find(program); it != program_names_.end()) return it->second;
    // The number counts from 1 and is padded to three places: program 0 gives "Patch   1" and
    // program 99 gives "Patch 100".
    return platform::uformat("Patch %3d", program + 1);
}

void CPatchManager::SetProgramName(int32_t program, const std::u16string& name) {
    if (program == -1) program = program_;
    if (!is_program(program)) return;
    auto it = program_names_.find(program);
    if (it == program_names_.end()) {
        program_names_.emplace(program, name);
    } else {
        // An unchanged stored name ends the call with no notices. A program without a stored name
        // takes the other branch, so its first name is announced even if it equals the default
        // text.
        if (it->second == name) return;
        it->second = name;
    }
    // Both name controls are looked up without creating them, so renaming does not add parameters.
    // The list is told of any rename, but the single name only for the current program: renaming
    // program 5 while 0 is current leaves it alone.
    if (PatchParameter_base* list = FindHostControl(u"ProgramNamesList", false))
        list->NotifyClients(FT_VALUE, 0);
    if (program == program_) {
        if (PatchParameter_base* current = FindHostControl(u"ProgramName", false))
            current->NotifyClients(FT_VALUE, 0);
        if (plugin_ != nullptr) plugin_->UpdateDisplay();
    }
}

void CPatchManager::CopyProgramToRange(int32_t first, int32_t last) {
    for (auto& [module, parameter] : parameters_) parameter->CopyCurrentToPrograms(first, last);
    // The plug-in link is told once, after all parameters have copied their values, not once per
    // parameter.
    if (plugin_ != nullptr) plugin_->ValuesLoaded();
}

void CPatchManager::SetMidiChannel(int32_t channel) {
    midi_channel_ = channel;
    // Without a sink the value is only stored; CreateDspPatchManager copies it to the audio side
    // when that is built. The voice allocation mode below works the same way.
    if (sink_ != nullptr) sink_->SendMidiChannel(channel);
}

void CPatchManager::SetVoiceAllocationMode(int32_t mode) {
    voice_allocation_mode_ = mode;
    if (sink_ != nullptr) sink_->SendVoiceAllocationMode(mode);
}

void CPatchManager::OnFieldChanged(PatchParameter_base* parameter, int32_t field, int32_t voice,
                                   const void* data, int32_t size) {
    // A client may leave the list while it is told; work on a copy.
    const std::vector<IPluginGui*> clients = clients_;
    // A client removed during the round is skipped, because the live list is checked before each
    // call. One added during the round is not in the copy and hears only of later changes.
    for (IPluginGui* client : clients)
        if (std::find(clients_.begin(), clients_.end(), client) != clients_.end())
            client->OnParameterChanged(parameter->GetHandle(), field, voice, data, size);
    // The plug-in's entry is told of every change, so that the value the host reads back is
    // the parameter's; whether the host is told as well (not for suppressed or private
    // parameters, not for its own values) the entry decides.
    if (plugin_ == nullptr || parameter->GetVstIndex() < 0) return;
    // The host gets the parameter's present normalised value whichever field changed; the field's
    // own data goes only to the GUI clients.
    plugin_->NotifyHostParameterChange(parameter->GetVstIndex(), parameter->GetNormalized());
}

dsp_patch_manager* CPatchManager::CreateDspPatchManager(ug_container* container, dsp_plugin_link* plugin) {
    dsp_patch_manager* audio = dsp_patch_container_host::Attach(container, plugin);
    if (audio == nullptr) return nullptr;
    // The present state is copied in directly, so the audio side starts on the right program and
    // channel without waiting for a message through the sink.
    audio->current_program = program_;
    audio->midi_channel = midi_channel_;
    audio->voice_allocation_mode = voice_allocation_mode_;
    for (auto& [module, parameter] : parameters_) {
        if (!parameter->HasAudioTwin()) continue;
        // The twin's class is chosen by the parameter's audio persistence id. Where none can be
        // made, the parameter is passed over and the others still get theirs.
        if (dsp_patch_parameter_base* twin = audio->AddParameter(parameter->GetAudioPersistId()))
            parameter->FillAudioTwin(*twin);
    }
    return audio;
}

bool CPatchManager::OnMessage(int32_t handle, int32_t id, my_input_stream& stream) {
    if (id == ParameterMessages::kProgramFromDsp && container_ != nullptr &&
        container_->GetModuleHandle() == handle) {
        int32_t program = 0;
        stream >> program;
        // A message too short to hold a program changes nothing, yet counts as handled because it
        // was addressed to this container.
        if (stream.failed()) return true;
        SetProgramFromAudio(program);
        return true;
    }
    PatchParameter_base* parameter = GetParameterByHandle(handle);
    // False tells the caller that the handle is not known here. For a known parameter the answer
    // is true whatever it does with the message.
    if (parameter == nullptr) return false;
    parameter->OnMessage(id, stream);
    return true;
}

void RegisterPatchManagerClasses(CClassRegistry& registry) {
    registry.Register(TL_RUNTIME_CLASS(CPatchManager));
}

GuiPatchAutomator& CPatchManager::GetGuiPatchAutomator() {
    if (panel_adapter_ == nullptr) panel_adapter_ = std::make_unique<GuiPatchAutomator>(this);
    return *panel_adapter_;
}

void CPatchManager::MapSdk2PatchMemory(patch_module_link* module, IPlug* plug) {
    if (module == nullptr || plug == nullptr) return;
    PatchParameter_base* parameter = FindParameter(module, plug->GetParameterId());
    generic_variable* value = plug->GetSdk2Variable();
    if (parameter == nullptr || value == nullptr) return;
    std::unique_ptr<sdk2_patch_memory_mapper> mapper = sdk2_patch_memory_mapper::Make(plug->GetDatatype());
    if (mapper == nullptr) return;
    if (panel_adapter_ == nullptr) panel_adapter_ = std::make_unique<GuiPatchAutomator>(this);
    // A plug that names no field has a negative number here and is joined to field 0.
    const int32_t field = plug->GetParameterField() < 0 ? 0 : plug->GetParameterField();
    // A disconnected adapter (its parameter field gone) leaves the list, which deletes it.
    mapper->SetDeleter([this](sdk2_patch_memory_mapper* gone) {
        auto it = std::find_if(patch_memory_.begin(), patch_memory_.end(),
                               [gone](const auto& m) { return m.get() == gone; });
        // If this runs before the mapper has joined the list, nothing is erased and the local
        // pointer remains its owner.
        if (it != patch_memory_.end()) patch_memory_.erase(it);
    });
    // Only a mapper that was bound is kept; otherwise the local pointer deletes it on return. The
    // list holds pointers, so mappers keep their addresses as it grows, and the deleter can find
    // them by address.
    if (mapper->Bind(value, *panel_adapter_, parameter->GetHandle(), field)) patch_memory_.push_back(std::move(mapper));
}
