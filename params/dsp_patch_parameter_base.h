#pragma once
// The audio-side twin of one patch parameter.
//
// It keeps the parameter's values per voice and program, sends the value of the effective
// program into the module inputs it feeds (per voice for polyphonic parameters, starting and
// releasing voices for gates), and reports every change that did not come from the GUI back
// to the GUI side as a "ppc" frame (ParameterMessages).
//
// It is an EventProcessor only so that the audio master's handle map can hold it: GUI-to-DSP
// messages addressed to its handle reach OnMessage. It never joins the run list.
//
// Threads: built and connected while the graph is built (GUI thread, audio stopped); then used
// on the audio thread only. Nothing on the audio thread allocates for fixed-size types; see
// dsp_patch_storage for text and blob values.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/EventProcessor.h"
#include "engine/interThreadQue.h"
#include "params/dsp_patch_storage.h"

class UPlug;
class ug_base;
class dsp_patch_manager;
class my_output_stream;

class dsp_patch_parameter_base : public EventProcessor, public QueClient {
public:
    // Controller kinds this class treats specially (top byte of an automation id).
    static constexpr int32_t kIdGate = 0x14000000;
    static constexpr int32_t kIdTrigger = 0x18000000;
    static constexpr int32_t kIdVoiceActive = 0x19000000;
    static constexpr int32_t kIdVirtualVoiceId = 0x1B000000;

    dsp_patch_parameter_base() = default;
    ~dsp_patch_parameter_base() override;

    // ---- Virtual operations, in slot order. ----
    // "ppc", "CCID", "CCSX", "meta"; other ids are ignored.
    void OnMessage(int32_t id, my_input_stream* stream) override;
    virtual void SetFromNormalized(int64_t time, int32_t voice, float x) = 0;
    virtual bool IsVariableSize() const = 0;
    virtual int32_t GetFixedSize() const = 0;
    // Reads a value (int32 size first when variable-size) into (voice, program). False when
    // the value could not be read or stored.
    virtual bool ReadValue(my_input_stream& in, int32_t voice, int32_t program);
    virtual void WriteValue(my_output_stream& out, int32_t voice, int32_t program);
    virtual void ReadMetaData(my_input_stream& in) = 0;
    virtual void TakeValueFromPlug(int32_t voice, UPlug* plug) = 0;
    // The normalised value of voice 0 in the effective program.
    virtual float GetNormalized() = 0;
    // The host's value for `program` (-1, or a parameter that ignores program changes: the
    // effective program); it plays when that program is the effective one. Not reported back:
    // the GUI side takes the host's values from the plug-in's record.
    virtual void SetNormalizedFromHost(float x, int32_t program = -1) = 0;
    virtual void SetDefaultFromText(const std::u16string& text) = 0;
    virtual void Spare() {}
    // QueClient: writes the pending "ppc" with every dirty value (writer: the audio thread).
    void WriteToQue(my_output_stream& out) override;

    // ---- Build-time set-up (GUI thread, audio stopped). ----
    // Deletes the old storages; `voices` storages of `programs` programs each.
    void AllocateStorage(int32_t programs, int32_t voices);
    // Stores a value without any side effect (copying the GUI twin's values).
    bool StoreValue(int32_t voice, int32_t program, const void* data, int32_t size);
    void SetFlags(bool is_polyphonic, bool is_gate, bool immediately);
    void SetGuiModuleHandle(int32_t h) { gui_module_handle = h; }
    void SetSysexTemplate(const std::u16string& text) { sysex_template = text; }
    // Stores the id and re-enters the parameter in its manager's controller map.
    void SetAutomationId(int32_t id);
    // Binds the parameter to plug `index` of the DSP module made for its GUI module (see the
    // .cpp); enters the parameter in the master's handle map under its handle.
    void ConnectToOwnPlug(int32_t index);
    // Binds the parameter to the DSP plugs that named its host control, through outputs of
    // the container's parameter setter; enters it in the handle map.
    void ConnectOutputs(const std::vector<UPlug*>& plugs);

    // ---- Audio thread. ----
    int32_t GetEffectiveProgram() const;
    void SetValueCurrent(const void* data, int32_t size, int32_t voice);
    // Sends the value of (voice, effective program) to every destination.
    void OutputValue(int64_t time, int32_t voice);
    // A value from MIDI, host time or the audio side itself.
    void SetFromAutomation(int64_t time, int32_t voice, const void* data, int32_t size);
    // Sends the value of (voice, effective program) to every destination at sample `time`
    // (-1: each destination's own clock), and out as MIDI.
    void SendCurrentValue(bool resend, int32_t voice, int64_t time = -1);
    // A change the audio side made itself, queued to the GUI side (which reports it to the
    // host). `program`: the program whose value changed (-1: the effective program).
    void MarkDirtyAndQueue(int32_t voice, int32_t program = -1);
    void TakeWatchedValue(int32_t voice, UPlug* plug);

    // ---- Queries. ----
    int32_t GetHandle() const { return handle; }
    int32_t GetAutomationId() const { return automation_id; }
    bool IsPolyphonic() const { return polyphonic; }
    bool IsPolyphonicGate() const { return polyphonic_gate; }
    int32_t VoiceCount() const { return static_cast<int32_t>(storage.size()); }
    int32_t ProgramCount() const { return storage.empty() ? 0 : storage[0]->GetProgramCount(); }
    const dsp_patch_storage* Storage(int32_t voice) const;
    // The bytes of (voice, effective program); null when the voice is outside the storage.
    const uint8_t* CurrentData(int32_t voice, int32_t* size) const;
    bool IsAudioOnly() const { return gui_module_handle == -1; }

    // ---- Fields (in the order of the parameter record). ----
    int32_t gui_module_handle = -1;
    UPlug* own_plug = nullptr;
    dsp_patch_manager* manager = nullptr;
    int32_t automation_id = -1;
    std::u16string sysex_template;  // room for kSysexTemplateChars made with the storage
    static constexpr std::size_t kSysexTemplateChars = 128;
    bool polyphonic = false;
    bool polyphonic_gate = false;
    std::vector<std::unique_ptr<dsp_patch_storage>> storage;
    bool report_to_host = false;
    bool write_immediately = false;
    // The GUI side's count of values sent that this side has read (the last "ppc"'s count;
    // the GUI's count when the twin was filled). Reports carry it back.
    uint32_t gui_values_read = 0;
    // The host's index of the parameter (its VST entry), or -1 when the host does not see it.
    int32_t host_index = -1;
    std::vector<UPlug*> destinations;

protected:
    // The master's buffer for texts read from GUI messages on the audio thread, or null when
    // the parameter is not registered with a master yet.
    std::u16string* GuiTextScratch();

private:
    void register_in_master();
    void register_as_writer();
    // A change the audio side made itself (not the GUI's, not the host's): what the host reads
    // follows at once.
    void tell_host_of_own_change(int32_t voice);
    void add_destination(UPlug* plug);
    // Sends the value of (voice, effective program) to one destination; false when a gate
    // found no free voice.
    bool output_to(UPlug* destination, int64_t time, int32_t voice);

    TlAudioMaster* registered_master_ = nullptr;
    interThreadQue* pending_queue_ = nullptr;
};
