#pragma once
// A patch parameter on the GUI side: one value that a container's programs store, per
// program (128, or 1 while program changes are ignored) and, when polyphonic, per voice
// (128 voices indexed by key). Lives in its container's CPatchManager; GUI clients reach it
// through the IGuiHostParameter view and the manager's IGuiHost. Its handle also names its
// audio-side twin. GUI thread only.
//
// Fields are exchanged as byte blocks: ints and floats 4 bytes, bools 1, texts UTF-16 code
// units without terminator, blobs their bytes. GetField answers a malloc'd copy that the
// caller frees. Voice 0 stands for a parameter that is not polyphonic; program -1 is the
// current program. A voice or program the storage lacks is ignored on writes and reads as
// nothing (no data, size 0).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/values/IGuiHost.h"
#include "engine/UniqueSnowflake.h"
#include "params/FieldTypes.h"
#include "params/PatchStorage.h"

class CArchive;
class CObject;
class CPatchManager;
class UPlug;
class dsp_patch_parameter_base;
class my_input_stream;
class my_output_stream;
class patch_module_link;
struct ModuleParameterDescription;

class PatchParameter_base : public UniqueSnowflake, public IGuiHostParameter {
public:
    static constexpr int32_t kProgramCount = 128;
    static constexpr int32_t kVoiceCount = 128;

    // Default construction (the persistence registry): ignores program changes, persistent,
    // automation id -1, parameter id -1, no storage.
    PatchParameter_base();
    // From a module's parameter description: name, automation id, private (bit 17),
    // persistent (bit 24), polyphonic (bit 22), polyphonic gate (bit 23), ignore program
    // change (bit 1).
    explicit PatchParameter_base(const ModuleParameterDescription& description);
    PatchParameter_base(const PatchParameter_base&) = delete;
    PatchParameter_base& operator=(const PatchParameter_base&) = delete;
    ~PatchParameter_base() override;

    // ---- Virtual operations ----
    // Messages from the audio side: "ppc" (dirty values of the twin, stored without an echo;
    // flag 1 keeps them from the host), "lern" (the learned automation id) and "ppca" (a
    // normalised value). Other ids, and malformed payloads, change nothing further.
    virtual void OnMessage(int32_t id, my_input_stream& stream);
    virtual bool HasAudioTwin() const { return true; }
    // The project record, either way. Loading throws the archive's error on bad or short
    // data. Storing writes the record at the archive's version as the loader reads it: the
    // values of every program as edited, the document plug (when the owner holds it) and the
    // owning module as object references (an owner that is no archive object is written as
    // null).
    virtual void Serialize(CArchive& ar);
    // The persistence id the project stores before the record (-1: none; such a parameter
    // cannot be stored, as no class would read it back).
    virtual int32_t GetProjectPersistId() const { return GetPersistId(); }
    // The value of voice 0 in the current program, preceded by its int32 byte size when the
    // type is variable-size.
    virtual void WriteCurrentValue(my_output_stream& stream);
    virtual void WriteMetaData(my_output_stream& stream) = 0;
    virtual void OnProgramChange(int32_t program);
    virtual int32_t GetPersistId() const = 0;
    virtual int32_t GetAudioPersistId() const = 0;
    virtual bool IsVariableSize() const { return false; }
    virtual void SendMetaData() {}
    virtual bool IsPersistent() const { return persistent_; }
    virtual bool IsAutomatable() const { return true; }
    virtual bool ReportsWhileHostSets() const { return false; }
    virtual bool IsPrivate() const { return private_; }
    virtual void SetNormalized(float x) = 0;
    virtual float GetNormalized() = 0;
    // The same for voice 0 of `program` (-1: the effective program; a parameter that ignores
    // program changes has one).
    virtual void SetNormalizedAt(float /*x*/, int32_t /*program*/) {}
    virtual float GetNormalizedAt(int32_t /*program*/) { return GetNormalized(); }
    virtual std::u16string GetValueText() = 0;
    virtual void CopyCurrentToPrograms(int32_t first, int32_t last);
    virtual int32_t SetField(int32_t field, const void* data, int32_t size, int32_t voice, int32_t program);
    // Newly malloc'd copy of the field (the caller frees it), or null when there is no data.
    virtual void* GetField(int32_t field, int32_t voice, int32_t program);
    virtual int32_t GetFieldSize(int32_t field, int32_t voice, int32_t program);
    virtual void SetDefaultFromText(const std::u16string& text) = 0;
    // Every value that reaches the storage from outside (project, chunk, preset, the GUI) is
    // first fitted to the parameter: a ranged number that is not finite or lies outside the
    // range is brought to the nearest end (`data` and `size` then point at `scratch`); a NaN
    // is refused (false) and the old value is kept.
    virtual bool FitValue(const void*& /*data*/, int32_t& /*size*/, uint8_t (& /*scratch*/)[8]) const {
        return true;
    }
    // Fits every stored value (after a project load, once the range is known); a refused one
    // becomes `fallback` when given.
    void FitStoredValues(const std::vector<uint8_t>* fallback);
    // The parameter's datatype code (0 enum, 1 text, 4 bool, 6 float, 8 int, 10 blob).
    virtual int32_t GetDatatype() const = 0;
    // The datatype of a field, or -1 when the parameter lacks it.
    virtual int32_t GetFieldDatatype(int32_t field) const;
    // Storages for every voice; `program_count` -1 means GetProgramCount(). With
    // `initialise` every program of every voice holds the default.
    virtual void AllocateStorage(bool initialise, int32_t program_count = -1);

    // ---- IGuiHostParameter (current program) ----
    int32_t Release() override { return 0; }
    int32_t IsPolyphonic(bool* polyphonic) override;
    int32_t GetFieldType(int32_t field, int32_t* datatype) override;
    int32_t SetValueRaw(int32_t field, int32_t voice, const void* block, int32_t size) override;
    int32_t GetSize(int32_t field, int32_t voice, int32_t* size) override;
    int32_t GetValueRaw(int32_t field, int32_t voice, void** block) override;

    // ---- Plain operations ----
    // Reads the field for (voice, current program) and hands it to the manager's
    // OnFieldChanged.
    void NotifyClients(int32_t field, int32_t voice);
    // 0 while ignoring program changes, else the manager's current program.
    int32_t GetEffectiveProgram() const;
    int32_t GetProgramCount() const { return IsIgnoringProgramChange() ? 1 : kProgramCount; }
    // The own flag, the owning module's "Ignore Program Change", or that property of the
    // owning module's container.
    bool IsIgnoringProgramChange() const;
    void SetIgnoreProgramChange(bool ignore);
    // Re-sizes every voice's storage to GetProgramCount() programs, then notifies FT_VALUE
    // and FT_NORMALIZED. Nothing without storage.
    void ReallocateStorage();
    // Menu items: 1 "Learn", 2 "UnLearn", 3 "Edit..." (the Assign Controller dialog).
    void OnMenuSelection(int32_t item);
    // Stores the value of voice 0 for the program; notifies FT_VALUE when it is the
    // effective program.
    void SetValueForProgram(int32_t program, const void* data, int32_t size);
    // The owning module's path, "/", the name.
    std::u16string GetLongName() const;
    const std::u16string& GetHostControlName() const { return host_control_name_; }
    void AddConnectedPlug(UPlug* plug) { connected_plugs_.push_back(plug); }
    void ClearConnectedPlugs() { connected_plugs_.clear(); }
    const std::vector<UPlug*>& GetConnectedPlugs() const { return connected_plugs_; }
    // "ppc" for (voice, program) through the manager's message sink, when there is one.
    void SendValueToDsp(int32_t program, int32_t voice, uint8_t flag);
    // The count of values sent to the audio side so far (wrapping); the "ppc" carries it.
    uint32_t ValuesSent() const { return values_sent_; }
    // Copies this parameter into its new audio twin (the twin already belongs to its manager):
    // handle, flags, stored values, metadata, sysex template and automation id, the owning
    // module's handle, and its binding to the DSP plugs. Build time (audio stopped). The
    // host-connected plugs are cleared afterwards.
    void FillAudioTwin(dsp_patch_parameter_base& twin);
    // Finds the plug index, in the DSP module made for the owning module, of the plug bound to
    // this parameter (-1: none), and whether that plug is an output that feeds the parameter.
    // Set at start-up by the code that knows the modules' pin descriptions; null: no plug.
    static int32_t (*audio_plug_index)(const PatchParameter_base& parameter, bool* module_feeds_parameter);

    // The storage of a voice, or null.
    PatchStorageBase* GetStorage(int32_t voice) const;
    int32_t GetVoiceStorageCount() const { return static_cast<int32_t>(storage_.size()); }

    // Plain fields.
    const std::u16string& GetName() const { return name_; }
    void SetName(const std::u16string& name) { name_ = name; }
    const std::u16string& GetAutomationSysex() const { return automation_sysex_; }
    int32_t GetAutomation() const { return automation_; }
    void SetAutomation(int32_t id) { automation_ = id; }
    // The assignment a state chunk records: while a Learn is pending (-2) the one the
    // parameter had before it, so that a reloaded state never binds whatever controller
    // happens to arrive first.
    int32_t GetSavedAutomation() const { return automation_ == kLearningAutomation ? before_learn_ : automation_; }
    static constexpr int32_t kLearningAutomation = -2;
    // Stores a controller id and SysEx template read from a state chunk and sends both to the
    // audio side ("CCID", "CCSX"), without telling the clients: the chunk reader tells them
    // once, and only when the current program is among the programs it read. A pending Learn
    // (-2, which older builds saved) is not taken: the parameter keeps its assignment.
    void StoreAutomationFromChunk(int32_t id, const std::u16string& sysex);
    bool GetUiFlag() const { return ui_flag_; }
    bool IsSuppressingHostReport() const { return suppress_host_report_; }
    void SetSuppressHostReport(bool on) { suppress_host_report_ = on; }
    bool IsUpdatingFromAudio() const { return updating_from_audio_; }
    void SetUpdatingFromAudio(bool on) { updating_from_audio_ = on; }
    void SetPrivate(bool on) { private_ = on; }
    bool GetOwnIgnoreProgramChange() const { return ignore_program_change_; }
    CPatchManager* GetManager() const { return manager_; }
    void SetManager(CPatchManager* manager) { manager_ = manager; }
    // The document plug as the project refers to it (not owned; opaque here, and possibly
    // gone: only compared, or asked of the owner).
    CObject* GetDocumentPlug() const { return document_plug_; }
    void SetDocumentPlug(CObject* plug) { document_plug_ = plug; }
    void SetHostControlName(const std::u16string& name) { host_control_name_ = name; }
    void SetPersistent(bool on) { persistent_ = on; }
    patch_module_link* GetOwner() const { return owner_; }
    void SetOwner(patch_module_link* owner) { owner_ = owner; }
    int32_t GetParameterId() const { return parameter_id_; }
    void SetParameterId(int32_t id) { parameter_id_ = id; }
    bool IsPolyphonic() const { return polyphonic_; }
    void SetPolyphonic(bool on) { polyphonic_ = on; }
    bool IsPolyphonicGate() const { return polyphonic_gate_; }
    void SetPolyphonicGate(bool on) { polyphonic_gate_ = on; }
    int32_t GetVstIndex() const { return vst_index_; }
    void SetVstIndex(int32_t index) { vst_index_ = index; }
    bool IsSdkGeneration1() const { return sdk_generation1_; }
    void SetSdkGeneration1(bool on) { sdk_generation1_ = on; }
    int32_t GetOldHandle() const { return old_handle_; }
    void SetOldHandle(int32_t handle) { old_handle_ = handle; }
    bool IsOldStyle() const { return old_style_; }
    void SetOldStyle(bool on) { old_style_ = on; }

protected:
    // The field as bytes, for GetField and GetFieldSize; false when there is none.
    virtual bool ReadField(int32_t field, int32_t voice, int32_t program, std::vector<uint8_t>& out);
    // Typed fields: 5 to 8 and FT_DEFAULT. False when the type lacks the field.
    virtual bool ReadTypedField(int32_t field, std::vector<uint8_t>& out) const = 0;
    virtual void WriteTypedField(int32_t field, const void* data, int32_t size) = 0;
    // The typed tail of the project record (versions above 110999), either way.
    virtual void SerializeTyped(CArchive& ar) = 0;
    // FT_VALUE bytes of (voice, program); program -1 is the effective program.
    bool ReadValue(int32_t voice, int32_t program, std::vector<uint8_t>& out) const;
    void DeleteStorage() { storage_.clear(); }

private:
    // True when (voice, program) was sent a value after the audio side's first `read` values:
    // a value the audio side reports from before it read that one is stale.
    bool SentAfter(int32_t voice, int32_t program, uint32_t read) const;
    void ReadStoredValues(CArchive& ar);
    void WriteStoredValues(CArchive& ar) const;
    void StoreRecord(CArchive& ar);

    std::u16string name_;
    std::u16string automation_sysex_;
    bool ui_flag_ = false;
    int32_t automation_ = -1;
    // The assignment before the pending Learn (automation_ -2), kept for the state chunk.
    int32_t before_learn_ = -1;
    bool suppress_host_report_ = false;
    bool updating_from_audio_ = false;
    bool private_ = false;
    bool ignore_program_change_ = true;
    CPatchManager* manager_ = nullptr;
    CObject* document_plug_ = nullptr;
    std::u16string host_control_name_;
    std::vector<std::unique_ptr<PatchStorageBase>> storage_;
    std::vector<UPlug*> connected_plugs_;  // not owned
    uint32_t values_sent_ = 0;
    // The count at the last value sent to each (voice, program), voice-major over
    // sent_programs_ programs; 0 where none was.
    std::vector<uint32_t> last_sent_;
    int32_t sent_programs_ = 0;
    bool persistent_ = true;
    patch_module_link* owner_ = nullptr;
    int32_t parameter_id_ = -1;
    bool polyphonic_ = false;
    bool polyphonic_gate_ = false;
    int32_t vst_index_ = -1;
    bool sdk_generation1_ = false;
    int32_t old_handle_ = -1;
    bool old_style_ = false;
};
