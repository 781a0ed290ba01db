/*
 * Holds one parameter's values, with a storage per voice and a slot per program, and carries
 * changes to the audio side and to the manager's clients. SetField is the main way in: it fits a
 * value, stores it, sends it through SendValueToDsp and reports it. OnMessage brings audio-side
 * values through the same SetField with sending switched off, after dropping stale ones by the
 * send number kept per slot. Serialize loads a record, and StoreRecord fills a ParameterRecord
 * whose callbacks write the same layout. Storages must exist, from AllocateStorage or a load,
 * before a value can be stored.
 */
#include "params/PatchParameter_base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/my_output_stream.h"
#include "params/CPatchManager.h"
#include "params/ControllerRoutines.h"
#include "params/ParameterMessages.h"
#include "params/ParameterRecordWriters.h"
#include "params/byte_streams.h"
#include "params/dsp_patch_parameter_base.h"
#include "params/parameter_field_bytes.h"
#include "params/patch_container_link.h"
#include "platform/archive/CArchive.h"
#include "registry/Module_Info.h"

namespace {

namespace description_flags {
// Bits of ModuleParameterDescription::flags; the constructor tests these five and ignores the
// rest.
constexpr uint32_t ignoreProgramChange = 1u << 1;
constexpr uint32_t isPrivate = 1u << 17;
constexpr uint32_t polyphonic = 1u << 22;
constexpr uint32_t polyphonicGate = 1u << 23;
constexpr uint32_t persistent = 1u << 24;
}  // namespace description_flags

using parameter_field_bytes::bytes_of;
using parameter_field_bytes::pod_bytes;
using parameter_field_bytes::text_of;

// Reads an int32 count or size from a record and checks that `unit` bytes per element can
// still be there, so hostile counts are refused before anything is allocated.
int32_t read_bounded(CArchive& ar, int64_t unit) {
    int32_t n = 0;
    ar >> n;
    // A unit of 0 rejects only negative numbers; ReadStoredValues uses that for the two counts it
    // bounds itself. With unit 1 and 10 bytes left, a size of 11 throws.
    if (n < 0 || static_cast<int64_t>(n) * unit > static_cast<int64_t>(ar.BytesLeft()))
        throw CArchiveException(CArchiveException::endOfFile);
    return n;
}

}  // namespace

PatchParameter_base::PatchParameter_base() = default;

// No storage is made here, so SetField refuses values until AllocateStorage has run.
PatchParameter_base::PatchParameter_base(const ModuleParameterDescription& description)
    : name_(description.name), automation_(description.automation) {
    const uint32_t flags = description.flags;
    private_ = (flags & description_flags::isPrivate) != 0;
    persistent_ = (flags & description_flags::persistent) != 0;
    polyphonic_ = (flags & description_flags::polyphonic) != 0;
    polyphonic_gate_ = (flags & description_flags::polyphonicGate) != 0;
    ignore_program_change_ = (flags & description_flags::ignoreProgramChange) != 0;
    parameter_id_ = description.parameter_id;
}

PatchParameter_base::~PatchParameter_base() = default;

// A hook that may stay null: FillAudioTwin then uses plug index -1 and copies the stored values.
int32_t (*PatchParameter_base::audio_plug_index)(const PatchParameter_base&, bool*) = nullptr;

// Handles three message ids; any other is left unread.
void PatchParameter_base::OnMessage(int32_t id, my_input_stream& stream) {
    if (id == ParameterMessages::kValue) {
        if (!HasAudioTwin()) return;
        uint8_t flag = 0;
        stream.Read(&flag, 1);
        if (stream.failed()) return;
        // Values the host set are not reported back to it.
        suppress_host_report_ = flag != ParameterMessages::kFlagReportToHost;
        const bool variable = IsVariableSize();
        // The records first: the count of our values the audio side had read follows them.
        std::vector<ParameterMessages::record> records;
        bool complete = false;
        for (;;) {
            int32_t fixed = 0;
            if (!variable) {
                const PatchStorageBase* storage = GetStorage(0);
                // Fixed-size records carry no size, so it is taken from the first slot. Without a
                // slot there is nothing to compare with and no record is read.
                if (storage == nullptr || storage->GetProgramCount() <= 0) break;
                fixed = storage->GetSize(0);
            }
            ParameterMessages::record r;
            if (!ParameterMessages::ReadValueToGuiRecord(stream, variable, fixed, r)) {
                // The reader answers false both at the end marker and on a malformed record; voice
                // -1 on an intact stream marks the proper end. Records read before a malformed one
                // are still applied, but without the stale check.
                complete = !stream.failed() && r.voice == -1;
                break;
            }
            records.push_back(std::move(r));
        }
        bool read_known = false;
        uint32_t read_from_gui = 0;
        if (complete) {
            int32_t read = 0;
            stream >> read;
            // If the count cannot be read, read_known stays false and no record is treated as
            // stale.
            if (!stream.failed()) {
                read_known = true;
                read_from_gui = static_cast<uint32_t>(read);
            }
        }
        for (const ParameterMessages::record& r : records) {
            // A value the audio side had before it read a newer one of ours for the same slot
            // would undo ours here while the audio side goes on to play ours.
            if (read_known && SentAfter(r.voice, r.program, read_from_gui)) continue;
            // Applied without sending "ppc" back to the audio side.
            updating_from_audio_ = true;
            SetField(FT_VALUE, r.value.data(), static_cast<int32_t>(r.value.size()), r.voice, r.program);
            updating_from_audio_ = false;
        }
        // The suppression covers this frame only. The one early return after reading the flag
        // comes before it is set, so it cannot stay on.
        suppress_host_report_ = false;
    } else if (id == ParameterMessages::kLearned) {
        int32_t automation = -1;
        stream >> automation;
        if (stream.failed()) return;
        // Set directly instead of through SetField, which would send the id back to the audio side
        // it came from.
        automation_ = automation;
        NotifyClients(FT_AUTOMATION, 0);
    } else if (id == ParameterMessages::kNormalized) {
        float x = 0.0f;
        stream >> x;
        // Takes the ordinary editing path, so unlike a "ppc" record this value is sent to the
        // audio side.
        if (!stream.failed()) SetNormalized(x);
    }
}

void PatchParameter_base::FillAudioTwin(dsp_patch_parameter_base& twin) {
    twin.handle = GetHandle();
    twin.host_index = vst_index_;
    // The twin starts out with the present values, so it counts as having read everything sent so
    // far. With a lower count its first reports could be dropped as stale by SentAfter.
    twin.gui_values_read = values_sent_;
    bool module_feeds = false;
    const int32_t plug_index = audio_plug_index != nullptr ? audio_plug_index(*this, &module_feeds) : -1;
    twin.SetFlags(polyphonic_, polyphonic_gate_, sdk_generation1_);

    const int32_t programs = GetProgramCount();
    const int32_t voices = GetVoiceStorageCount();
    // The slots must exist before StoreValue fills them below.
    twin.AllocateStorage(programs, voices);
    // When the hook says the module feeds the parameter, the stored values are not copied into the
    // twin.
    if (!module_feeds) {
        for (int32_t v = 0; v < voices; ++v) {
            const PatchStorageBase* storage = GetStorage(v);
            if (storage == nullptr) continue;
            // A storage can hold fewer programs than the parameter now reports; reading past its
            // end must not happen.
            const int32_t stored = std::min(programs, storage->GetProgramCount());
            for (int32_t p = 0; p < stored; ++p) {
                const void* data = storage->GetData(p);
                const int32_t size = storage->GetSize(p);
                // A short fixed-size value (never written) keeps the twin's zero bytes.
                if (data != nullptr || size == 0) twin.StoreValue(v, p, data, size);
            }
        }
    }

    // The metadata travels as bytes, so WriteMetaData and the twin's ReadMetaData must agree on
    // the layout. Bool and blob write nothing and skip the reading.
    byte_output_stream metadata;
    WriteMetaData(metadata);
    if (metadata.Size() > 0) {
        byte_input_stream in(metadata.data);
        twin.ReadMetaData(in);
    }
    twin.SetSysexTemplate(automation_sysex_);
    twin.SetAutomationId(automation_);
    twin.SetGuiModuleHandle(owner_ != nullptr ? owner_->GetModuleHandle() : UniqueSnowflake::kNoHandle);

    // Recorded connections take precedence over the parameter's own plug.
    if (connected_plugs_.empty()) {
        twin.ConnectToOwnPlug(plug_index);
    } else {
        twin.ConnectOutputs(connected_plugs_);
    }
    // The list serves one fill; unless it is filled again, the next twin connects to its own plug.
    connected_plugs_.clear();
}

void PatchParameter_base::WriteCurrentValue(my_output_stream& stream) {
    std::vector<uint8_t> bytes;
    // If the slot is missing, a variable-size parameter writes a size of 0 and a fixed-size one
    // writes nothing.
    ReadValue(0, -1, bytes);
    if (IsVariableSize()) stream << static_cast<int32_t>(bytes.size());
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void PatchParameter_base::OnProgramChange(int32_t) {
    // A parameter that ignores programs stays on slot 0, so its visible value has not changed. For
    // the others no data moves either; clients are told because another slot is now the current
    // one.
    if (IsIgnoringProgramChange()) return;
    NotifyClients(FT_VALUE, 0);
    NotifyClients(FT_NORMALIZED, 0);
}

void PatchParameter_base::CopyCurrentToPrograms(int32_t first, int32_t last) {
    if (IsIgnoringProgramChange()) return;
    std::vector<uint8_t> bytes;
    if (!ReadValue(0, -1, bytes)) return;
    // Only programs the storage has; a hostile range must not spin through 2^32 programs.
    first = std::max(first, 0);
    // With four programs a range of -5..500 becomes 0..3; if first ends up above last, the loop
    // does nothing.
    last = std::min(last, GetProgramCount() - 1);
    // Going through SetField gives each copy the same fitting and sending as an edit. Clients hear
    // only about the effective program.
    for (int32_t p = first; p <= last; ++p)
        SetField(FT_VALUE, bytes.data(), static_cast<int32_t>(bytes.size()), 0, p);
}

PatchStorageBase* PatchParameter_base::GetStorage(int32_t voice) const {
    // Null past the last voice is relied on by FitStoredValues, which ends its loop there.
    if (voice < 0 || static_cast<std::size_t>(voice) >= storage_.size()) return nullptr;
    return storage_[static_cast<std::size_t>(voice)].get();
}

bool PatchParameter_base::ReadValue(int32_t voice, int32_t program, std::vector<uint8_t>& out) const {
    out.clear();
    if (program == -1) program = GetEffectiveProgram();
    const PatchStorageBase* storage = GetStorage(voice);
    if (storage == nullptr || program < 0 || program >= storage->GetProgramCount()) return false;
    const auto* data = static_cast<const uint8_t*>(storage->GetData(program));
    const int32_t size = storage->GetSize(program);
    // An existing slot without bytes answers true with `out` empty; false means that the slot
    // itself does not exist.
    if (data != nullptr && size > 0) out.assign(data, data + size);
    return true;
}

// The answer is 0 on success and on refusal alike, so a caller that needs the outcome must read
// the field back.
int32_t PatchParameter_base::SetField(int32_t field, const void* data, int32_t size, int32_t voice,
                                      int32_t program) {
    // Null with size 0 is allowed: it stands for an empty text or blob.
    if (size < 0 || (data == nullptr && size > 0)) return 0;
    // The value case overwrites `program`, but the end of the method must still know whether the
    // caller named one.
    const int32_t given_program = program;
    // A value fitted to the parameter's size may live here, and `data` then points at it until
    // the clients are told below: it must outlive the switch.
    uint8_t scratch[8] = {};
    switch (field) {
        case FT_VALUE: {
            if (program == -1) program = GetEffectiveProgram();
            PatchStorageBase* storage = GetStorage(voice);
            if (storage == nullptr || program < 0 || program >= storage->GetProgramCount()) return 0;
            // From here on `data` may point at the corrected value, so the storage and the clients
            // get the same bytes.
            if (!FitValue(data, size, scratch)) return 0;
            if (storage->SetValue(data, size, program)) {
                // Values that came from the audio side are neither echoed to it nor counted as
                // edits.
                if (!updating_from_audio_) {
                    SendValueToDsp(program, voice, 0);
                    // The plug-in decides whether this is the user's edit (not a host call).
                    if (manager_ != nullptr && manager_->GetPluginLink() != nullptr)
                        manager_->GetPluginLink()->OnStateEdited();
                }
                if (program == GetEffectiveProgram()) NotifyClients(FT_NORMALIZED, voice);
            }
            break;
        }
        case FT_SHORT_NAME:
            name_ = text_of(data, size);
            // The long name ends in the short one, so clients showing it need to hear of the
            // change as well. The short name itself is reported at the end.
            NotifyClients(FT_LONG_NAME, voice);
            break;
        case FT_MENU_SELECTION: {
            if (size < 4) return 0;
            int32_t item = 0;
            std::memcpy(&item, data, 4);
            OnMenuSelection(item);
            break;
        }
        case FT_IGNORE_PROGRAM_CHANGE:
            if (size < 1) return 0;
            ignore_program_change_ = *static_cast<const uint8_t*>(data) != 0;
            // The flag is set first, so that the resize works with the program count that applies
            // afterwards.
            ReallocateStorage();
            break;
        case FT_PRIVATE:
            if (size < 1) return 0;
            private_ = *static_cast<const uint8_t*>(data) != 0;
            break;
        case FT_AUTOMATION: {
            if (size < 4) return 0;
            const int32_t before = automation_;
            std::memcpy(&automation_, data, 4);
            // A second Learn request while one is pending must not replace the remembered
            // assignment with the learning code itself.
            if (automation_ == kLearningAutomation && before != kLearningAutomation) before_learn_ = before;
            if (manager_ != nullptr && manager_->GetMessageSink() != nullptr)
                manager_->GetMessageSink()->SendAutomationId(this);
            break;
        }
        case FT_AUTOMATION_SYSEX:
            automation_sysex_ = text_of(data, size);
            if (manager_ != nullptr && manager_->GetMessageSink() != nullptr)
                manager_->GetMessageSink()->SendAutomationSysex(this);
            break;
        case FT_UI_FLAG:
            if (size < 1) return 0;
            ui_flag_ = *static_cast<const uint8_t*>(data) != 0;
            break;
        case FT_NORMALIZED: {
            if (size < 4) return 0;
            float x = 0.0f;
            std::memcpy(&x, data, 4);
            // Re-enters SetField with FT_VALUE for the types that have a position; that inner call
            // stores, sends and reports the value.
            SetNormalized(x);
            break;
        }
        case FT_RANGE_LO:
        case FT_RANGE_HI:
        case FT_ENUM_LIST:
        case FT_FILE_EXTENSION:
            WriteTypedField(field, data, size);
            // The audio side maps positions through this metadata, so float and enum parameters
            // announce the change.
            SendMetaData();
            break;
        case FT_DEFAULT:
            WriteTypedField(field, data, size);
            break;
        default:
            // Read-only fields and codes outside the table change nothing and tell nobody.
            return 0;
    }
    // Clients see the effective program only. With program 2 current, a value set for program 5 is
    // stored and sent to the audio side but not reported here.
    if (given_program != -1 && given_program != GetEffectiveProgram()) return 0;
    if (manager_ != nullptr) manager_->OnFieldChanged(this, field, voice, data, size);
    return 0;
}

void PatchParameter_base::StoreAutomationFromChunk(int32_t id, const std::u16string& sysex) {
    // A chunk holding the learning code does not start a Learn; the saved assignment is kept
    // instead.
    automation_ = id == kLearningAutomation ? GetSavedAutomation() : id;
    automation_sysex_ = sysex;
    // Without a message sink the two fields are still set, and nothing is sent.
    if (manager_ == nullptr || manager_->GetMessageSink() == nullptr) return;
    manager_->GetMessageSink()->SendAutomationId(this);
    manager_->GetMessageSink()->SendAutomationSysex(this);
}

bool PatchParameter_base::ReadField(int32_t field, int32_t voice, int32_t program,
                                    std::vector<uint8_t>& out) {
    // `voice` and `program` matter for FT_VALUE alone; the other fields ignore them. True with an
    // empty `out` is a valid answer, for instance for an empty name.
    out.clear();
    switch (field) {
        case FT_VALUE:
            return ReadValue(voice, program, out);
        case FT_SHORT_NAME:
            out = bytes_of(name_);
            return true;
        case FT_LONG_NAME:
            out = bytes_of(GetLongName());
            return true;
        case FT_MENU_ITEMS:
            // Text and blob parameters offer no menu.
            if (IsVariableSize()) return false;
            out = bytes_of(kParameterMenuItems);
            return true;
        case FT_MENU_SELECTION:
            // A selection is acted on and not kept, so there is never one to read back.
            out = pod_bytes<int32_t>(-1);
            return true;
        case FT_RANGE_LO:
        case FT_RANGE_HI:
        case FT_ENUM_LIST:
        case FT_FILE_EXTENSION:
        case FT_DEFAULT:
            return ReadTypedField(field, out);
        case FT_IGNORE_PROGRAM_CHANGE:
            out = pod_bytes<uint8_t>(ignore_program_change_ ? 1 : 0);
            return true;
        case FT_PRIVATE:
            out = pod_bytes<uint8_t>(private_ ? 1 : 0);
            return true;
        case FT_AUTOMATION:
            out = pod_bytes<int32_t>(automation_);
            return true;
        case FT_AUTOMATION_SYSEX:
            out = bytes_of(automation_sysex_);
            return true;
        case FT_UI_FLAG:
            out = pod_bytes<uint8_t>(ui_flag_ ? 1 : 0);
            return true;
        case FT_NORMALIZED:
            out = pod_bytes<float>(GetNormalized());
            return true;
        case FT_IS_HOST_PARAMETER:
            out = pod_bytes<uint8_t>(0);
            return true;
        default:
            return false;
    }
}

void* PatchParameter_base::GetField(int32_t field, int32_t voice, int32_t program) {
    std::vector<uint8_t> bytes;
    if (!ReadField(field, voice, program, bytes) || bytes.empty()) return nullptr;
    // The caller owns this block and must release it with free. An empty field gives null just as
    // an unreadable one does, so ask GetFieldSize for the length.
    void* block = std::malloc(bytes.size());
    if (block != nullptr) std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

int32_t PatchParameter_base::GetFieldSize(int32_t field, int32_t voice, int32_t program) {
    std::vector<uint8_t> bytes;
    if (!ReadField(field, voice, program, bytes)) return 0;
    return static_cast<int32_t>(bytes.size());
}

int32_t PatchParameter_base::GetFieldDatatype(int32_t field) const {
    // These two follow the parameter's own type; the other fields have a type that does not depend
    // on the value.
    if (field == FT_VALUE || field == FT_DEFAULT) return GetDatatype();
    return HostParameterFieldDatatype(field);
}

void PatchParameter_base::AllocateStorage(bool initialise, int32_t program_count) {
    // All previous values are dropped, whatever `initialise` says.
    storage_.clear();
    if (program_count < 0) program_count = GetProgramCount();
    const int32_t voices = polyphonic_ ? kVoiceCount : 1;
    // The default's bytes also give the value size of the fixed-size types.
    std::vector<uint8_t> initial;
    ReadTypedField(FT_DEFAULT, initial);
    const int32_t value_size = static_cast<int32_t>(initial.size());
    for (int32_t v = 0; v < voices; ++v) {
        std::unique_ptr<PatchStorageBase> storage;
        if (IsVariableSize()) {
            storage = std::make_unique<PatchStorageVariableSize>(program_count);
        } else {
            // A bool parameter's default gives a value size of 1, a float's gives 4.
            storage = std::make_unique<PatchStorageFixedSize>(program_count, value_size);
        }
        // A load passes false because the record's values follow at once.
        if (initialise)
            for (int32_t p = 0; p < program_count; ++p) storage->SetValue(initial.data(), value_size, p);
        storage_.push_back(std::move(storage));
    }
}

int32_t PatchParameter_base::IsPolyphonic(bool* polyphonic) {
    if (polyphonic != nullptr) *polyphonic = polyphonic_;
    return 0;
}

int32_t PatchParameter_base::GetFieldType(int32_t field, int32_t* datatype) {
    const int32_t type = GetFieldDatatype(field);
    // An unknown field yields datatype 0, which is also the enum code, so the caller must check
    // for the -1 result.
    if (datatype != nullptr) *datatype = type < 0 ? 0 : type;
    return type < 0 ? -1 : 0;
}

int32_t PatchParameter_base::SetValueRaw(int32_t field, int32_t voice, const void* block, int32_t size) {
    // Program -1 addresses the effective program, so the clients are told of the change.
    return SetField(field, block, size, voice, -1);
}

int32_t PatchParameter_base::GetSize(int32_t field, int32_t voice, int32_t* size) {
    if (size != nullptr) *size = GetFieldSize(field, voice, -1);
    return 0;
}

int32_t PatchParameter_base::GetValueRaw(int32_t field, int32_t voice, void** block) {
    // Hands out GetField's malloc block, which the caller frees; null means empty or unreadable,
    // and the result is 0 either way.
    if (block != nullptr) *block = GetField(field, voice, -1);
    return 0;
}

void PatchParameter_base::NotifyClients(int32_t field, int32_t voice) {
    if (manager_ == nullptr) return;
    std::vector<uint8_t> bytes;
    ReadField(field, voice, -1, bytes);
    // The pointer refers to a local vector and is valid during this call only. A field that cannot
    // be read is still reported, with null and size 0.
    manager_->OnFieldChanged(this, field, voice, bytes.empty() ? nullptr : bytes.data(),
                             static_cast<int32_t>(bytes.size()));
}

bool PatchParameter_base::IsIgnoringProgramChange() const {
    // Checked from the narrowest scope outward: the parameter, its module, then the container
    // around it. One that ignores program changes is enough.
    if (ignore_program_change_) return true;
    if (owner_ != nullptr && owner_->IgnoresProgramChanges()) return true;
    const patch_container_link* container = nullptr;
    if (owner_ != nullptr) {
        // Host controls are owned by the manager's container itself.
        container = (manager_ != nullptr && owner_ == manager_->GetContainer())
                        ? manager_->GetContainer()
                        : owner_->GetParentContainer();
    } else if (manager_ != nullptr) {
        // A parameter without an owning module is judged by the manager's container.
        container = manager_->GetContainer();
    }
    return container != nullptr && container->IsIgnoringProgramChange();
}

int32_t PatchParameter_base::GetEffectiveProgram() const {
    // Ignoring parameters work on slot 0, whichever program the manager has selected.
    if (IsIgnoringProgramChange()) return 0;
    return manager_ != nullptr ? manager_->GetProgram() : 0;
}

void PatchParameter_base::SetIgnoreProgramChange(bool ignore) {
    ignore_program_change_ = ignore;
    // Clients hear of the value and its position through this call; the flag itself is reported
    // only when set through SetField.
    ReallocateStorage();
}

void PatchParameter_base::ReallocateStorage() {
    // Before the first allocation there is nothing to resize; AllocateStorage asks for the count
    // itself.
    if (storage_.empty()) return;
    const int32_t count = GetProgramCount();
    for (auto& storage : storage_) storage->Resize(count);
    // The effective program can move to or from slot 0 when the flag changes, so the shown value
    // may differ now.
    NotifyClients(FT_VALUE, 0);
    NotifyClients(FT_NORMALIZED, 0);
}

void PatchParameter_base::OnMenuSelection(int32_t item) {
    int32_t id = 0;
    // Items 1 and 2 go through SetField, so the new id is sent to the audio side and reported like
    // any other automation change. Unknown items do nothing.
    switch (item) {
        case 1:
            id = -2;
            SetField(FT_AUTOMATION, &id, sizeof id, 0, -1);
            break;
        case 2:
            id = -1;
            SetField(FT_AUTOMATION, &id, sizeof id, 0, -1);
            break;
        case 3:
            if (manager_ != nullptr && manager_->GetPluginLink() != nullptr)
                manager_->GetPluginLink()->OpenAssignControllerDialog(this);
            break;
        default:
            break;
    }
}

void PatchParameter_base::SetValueForProgram(int32_t program, const void* data, int32_t size) {
    SetField(FT_VALUE, data, size, 0, program);
    // Reads the storage afresh, so a client whose value was refused or fitted is told what is
    // really stored.
    if (program == GetEffectiveProgram()) NotifyClients(FT_VALUE, 0);
}

std::u16string PatchParameter_base::GetLongName() const {
    std::u16string path = owner_ != nullptr ? owner_->GetModulePath() : std::u16string();
    // A module path "Main/Filter" and the name "Cutoff" give "Main/Filter/Cutoff"; without an
    // owner the result is "/Cutoff".
    return path + u"/" + name_;
}

void PatchParameter_base::SendValueToDsp(int32_t program, int32_t voice, uint8_t flag) {
    // Returns before counting, so values with no sink to go to do not raise the number.
    if (manager_ == nullptr || manager_->GetMessageSink() == nullptr) return;
    const int32_t programs = GetProgramCount();
    if (voice >= 0 && voice < GetVoiceStorageCount() && program >= 0 && program < programs) {
        // Slot numbers depend on the program count, so entries made under another count would
        // point at the wrong values.
        if (programs != sent_programs_) {
            last_sent_.clear();
            sent_programs_ = programs;
        }
        // With four programs, voice 2 and program 1 share slot 2 * 4 + 1 = 9.
        const std::size_t slot = static_cast<std::size_t>(voice) * programs + program;
        if (last_sent_.size() <= slot) last_sent_.resize(slot + 1, 0);
        ++values_sent_;
        // 0 stands for "never sent": the count skips it when it wraps.
        if (values_sent_ == 0) ++values_sent_;
        // Recorded before the sink is called, because the frame carries a count that includes this
        // value.
        last_sent_[slot] = values_sent_;
    }
    manager_->GetMessageSink()->SendParameterValue(this, program, voice, flag);
}

bool PatchParameter_base::SentAfter(int32_t voice, int32_t program, uint32_t read) const {
    if (voice < 0 || program < 0 || program >= sent_programs_) return false;
    const std::size_t slot = static_cast<std::size_t>(voice) * sent_programs_ + program;
    if (slot >= last_sent_.size() || last_sent_[slot] == 0) return false;
    // The signed difference stays right across the wrap: last sent 3 and read 0xFFFFFFFE differ by
    // 5, so the value was sent later. Equal numbers mean it has been read.
    return static_cast<int32_t>(last_sent_[slot] - read) > 0;
}

// Loading must read the fields in the order and under the version limits of
// WriteParameterRecordBody. An early return leaves the remaining members as they were.
void PatchParameter_base::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        StoreRecord(ar);
        return;
    }
    const int32_t version = ar.GetFileVersion();
    int32_t handle = 0;
    ar >> handle;
    SetHandle(handle);
    // These formats have no separate old handle field, so the handle itself serves.
    if (version < 111000) old_handle_ = handle;
    if (version <= 95310) return;

    document_plug_ = ar.ReadObject(nullptr);
    if (version <= 95390) return;

    ar.ReadString(name_);
    if (version > 95400) {
        ar >> ignore_program_change_;
        ar >> automation_;
    }
    if (version > 110999) ar.ReadString(automation_sysex_);
    if (version > 95600) ar >> private_;
    if (version < 111000) {
        // Records before 111000 carry no parameter id, polyphony or values, so this path makes no
        // storage.
        parameter_id_ = -1;
        return;
    }
    if (version > 111359) ar >> old_style_;
    ar.ReadString(host_control_name_);
    ar >> old_handle_;
    // An object that is no module leaves the owner null, which the other methods allow for.
    owner_ = dynamic_cast<patch_module_link*>(ar.ReadObject(nullptr));
    ar >> parameter_id_;
    ar >> polyphonic_;
    ar >> polyphonic_gate_;
    // polyphonic_ must already be read, because AllocateStorage makes the voices from it.
    ReadStoredValues(ar);
    SerializeTyped(ar);
    // The range comes after the values in the record: fit them now.
    std::vector<uint8_t> fallback;
    const bool has_default = ReadTypedField(FT_DEFAULT, fallback);
    // With a float range of 0..10 a stored 12 becomes 10, and a NaN is replaced by the default.
    FitStoredValues(has_default ? &fallback : nullptr);
}

// The callbacks capture `this` and run inside WriteParameterRecordBody, before this method
// returns. The persistence id is not written here.
void PatchParameter_base::StoreRecord(CArchive& ar) {
    ParameterRecord r;
    r.persist_id = GetProjectPersistId();
    r.handle = GetHandle();
    // The plug the project named is kept as a plain pointer: a damaged project can name an
    // object that nothing claimed (deleted when the load ended), and a module can let go of a
    // plug later. Only a plug the owning module holds now is written; otherwise none.
    const bool plug_held = owner_ != nullptr && owner_->HoldsDocumentPlug(document_plug_);
    r.plug_writer = [this, plug_held](CArchive& a) { a.WriteObject(plug_held ? document_plug_ : nullptr); };
    r.name = name_;
    r.ignore_program_change = ignore_program_change_;
    // A pending Learn is no assignment: the project keeps the one it replaces, so that the
    // reloaded parameter does not bind whatever controller arrives first.
    r.automation = GetSavedAutomation();
    r.automation_sysex = automation_sysex_;
    r.is_private = private_;
    r.old_style = old_style_;
    r.host_control_name = host_control_name_;
    r.old_handle = old_handle_;
    // The owner is a document module seen through the parameter model's narrow interface;
    // the archive refers to it as the object it is.
    r.module_writer = [this](CArchive& a) { a.WriteObject(dynamic_cast<const CObject*>(owner_)); };
    r.parameter_id = parameter_id_;
    r.polyphonic = polyphonic_;
    r.polyphonic_gate = polyphonic_gate_;
    r.values_writer = [this](CArchive& a) { WriteStoredValues(a); };
    r.typed_writer = [this](CArchive& a) { SerializeTyped(a); };
    WriteParameterRecordBody(ar, ar.GetFileVersion(), r);
}

void PatchParameter_base::WriteStoredValues(CArchive& ar) const {
    // Every voice's storage holds the same programs; one that holds fewer answers its first
    // program's value for the others, as growing it would.
    const int32_t voices = static_cast<int32_t>(storage_.size());
    // Voice 0 decides the count. If it has four programs and voice 1 has one, voice 1's single
    // value is written four times.
    const int32_t programs = voices > 0 ? storage_[0]->GetProgramCount() : 0;
    WriteParameterValues(ar, voices, programs, [this](int32_t v, int32_t p) {
        const PatchStorageBase& storage = *storage_[static_cast<std::size_t>(v)];
        if (p >= storage.GetProgramCount()) p = 0;
        const auto* data = static_cast<const uint8_t*>(storage.GetData(p));
        const int32_t size = storage.GetSize(p);
        return data != nullptr && size > 0 ? std::span<const uint8_t>(data, static_cast<std::size_t>(size))
                                           : std::span<const uint8_t>();
    });
}

void PatchParameter_base::FitStoredValues(const std::vector<uint8_t>* fallback) {
    for (int32_t v = 0;; ++v) {
        PatchStorageBase* storage = GetStorage(v);
        if (storage == nullptr) break;
        for (int32_t p = 0; p < storage->GetProgramCount(); ++p) {
            const void* data = storage->GetData(p);
            int32_t size = storage->GetSize(p);
            uint8_t scratch[8] = {};
            if (FitValue(data, size, scratch)) {
                // FitValue redirects `data` only when it changed the value, so untouched slots are
                // not rewritten.
                if (data == scratch) storage->SetValue(scratch, size, p);
            } else if (fallback != nullptr) {
                // Without a fallback a refused value stays as it is. Neither branch sends or
                // reports anything.
                storage->SetValue(fallback->data(), static_cast<int32_t>(fallback->size()), p);
            }
        }
    }
}

void PatchParameter_base::ReadStoredValues(CArchive& ar) {
    // Every stored value takes at least its int32 size. The storages are made for the
    // program count even when no voice is stored, so that count is held to what one voice's
    // values would take too: a record cannot make every parameter allocate without limit.
    const int32_t voices = read_bounded(ar, 0);
    const int32_t programs = read_bounded(ar, 0);
    // Divided rather than multiplied: two counts near 2^31 overflow even a 64-bit product.
    const uint64_t values_left = ar.BytesLeft() / 4;
    // With 100 bytes left there is room for 25 sizes: 5 programs allow 5 voices, and a sixth
    // throws. A voice count of 0 is treated as 1, so 26 programs are refused even then. The inner
    // max avoids dividing by a program count of 0.
    if (static_cast<uint64_t>(programs) > values_left ||
        static_cast<uint64_t>(std::max(voices, 1)) > values_left / std::max<uint64_t>(programs, 1))
        throw CArchiveException(CArchiveException::endOfFile);
    // The count comes from the record and not from GetProgramCount, so that the slots match the
    // values that follow.
    AllocateStorage(false, programs);

    std::vector<uint8_t> bytes;
    for (int32_t v = 0; v < voices; ++v) {
        PatchStorageBase* storage = GetStorage(v);
        for (int32_t p = 0; p < programs; ++p) {
            const int32_t size = read_bounded(ar, 1);
            bytes.resize(static_cast<std::size_t>(size));
            // A size of 0 is stored as an empty value and reads nothing from the archive.
            if (size > 0) ar.ReadExact(bytes.data(), bytes.size());
            // Values of voices the parameter does not have are read and dropped.
            if (storage != nullptr) storage->SetValue(bytes.data(), size, p);
        }
    }
    // A monophonic parameter that follows programs is grown to the full count after loading a
    // shorter record. Polyphonic parameters and those with their own ignore flag keep the count
    // they were stored with.
    if (!polyphonic_ && !ignore_program_change_ && programs < kProgramCount && GetStorage(0) != nullptr)
        GetStorage(0)->Resize(kProgramCount);
}
