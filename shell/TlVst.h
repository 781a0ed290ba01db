#pragma once
// TlVst: the effect object a VST 2 host talks to. It holds the application (which owns the
// project document and, once audio has started, the audio master), answers the host's
// questions from the project, forwards programs and the state chunk to the main container,
// keeps the VST parameter list and runs each host block through the audio master.
//
// Threads:
//   [gui]   construction, destruction and every dispatcher opcode that is not an audio-thread
//           opcode (IsAudioThreadOpcode); the dispatcher holds the instance's GUI lock for
//           those, which the idle timer also takes.
//   [audio] process, processReplacing and the audio-thread opcodes (processEvents, setProgram,
//           getProgram, canDo, tail size and the other fixed queries). Never locks, waits or
//           allocates (except for outgoing MIDI events, one small block each).
//   [any]   setParameter, getParameter, setProgram, getProgram: they write and read the record
//           of the host's values (HostValueRecord), lock-free; the audio side plays what changed
//           at each block's start, the GUI side takes it on the GUI thread (at once when the
//           call comes from there, else at the next idle or getChunk).
// An exception on the audio path costs one block: the block is silence, the next block runs
// normally and the fault is reported once.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "modules/control/vst_io_host.h"
#include "params/dsp_patch_container_host.h"
#include "params/HostValueRecord.h"
#include "params/patch_container_link.h"
#include "params/vst_parameter.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/HostEventOrder.h"
#include "shell/CTessaLoomAppBase.h"

class CPatchManager;
class TimedMessageRing;
class ug_base;
class ug_patch_automator;
class project_main_container;

// The events the plug-in hands the host after each block. Every event is made with the block
// (GUI thread), so filling it on the audio thread allocates nothing; a block holds at most
// kCapacity events, and what does not fit waits for the next host block.
class vst_event_block {
public:
    static constexpr int32_t kCapacity = 1024;

    vst_event_block();
    vst_event_block(const vst_event_block&) = delete;
    vst_event_block& operator=(const vst_event_block&) = delete;

    // A cleared event appended to the block, or null when the block is full.
    VstMidiEvent* AddMidi();
    VstMidiSysexEvent* AddSysex();
    // Count 0; the events stay for reuse.
    void Clear();
    bool IsFull() const { return Count() >= kCapacity; }
    VstEvents* Events() { return reinterpret_cast<VstEvents*>(list_.get()); }
    int32_t Count() const { return reinterpret_cast<const VstEvents*>(list_.get())->numEvents; }
    int32_t Capacity() const { return kCapacity; }

private:
    VstEvent* Append(VstEvent* event);

    // A VstEvents record with room for kCapacity pointers.
    std::unique_ptr<std::max_align_t[]> list_;
    std::unique_ptr<VstMidiEvent[]> midi_;
    std::unique_ptr<VstMidiSysexEvent[]> sysex_;
    int32_t midi_used_ = 0;
    int32_t sysex_used_ = 0;
};

class TlVst : public AudioEffectX,
              public vst_io_host,
              public vst_parameter_host,
              public patch_plugin_link,
              public dsp_plugin_link {
public:
    // The process-wide entry: an effect record, or null (no host version, or no project).
    static AEffect* CreateEffect(audioMasterCallback host);

    // Sets *failed when the project cannot be loaded or has no main container.
    TlVst(audioMasterCallback host, bool* failed);
    ~TlVst() override;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    // The opcodes hosts may call on their audio thread: they never take the GUI lock.
    static bool IsAudioThreadOpcode(int32_t opcode);

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void process(float** inputs, float** outputs, int32_t frames) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void setProgram(int32_t program) override;
    int32_t getProgram() override { return record_ != nullptr ? record_->Program() : 0; }
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;
    // The host sample rates taken; others are ignored (see setSampleRate).
    static constexpr float kMinSampleRate = 1.0f;
    static constexpr float kMaxSampleRate = 1.0e7f;
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t size) override;
    void suspend() override;
    void resume() override;
    int32_t processEvents(VstEvents* events) override;
    bool canParameterBeAutomated(int32_t index) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool copyProgram(int32_t destination) override;
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    VstPlugCategory getPlugCategory() override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t canDo(char* text) override;
    // effIdle: the hosted plug-ins' idle calls run on the host's thread (as in effEditIdle);
    // 1 while a hosted plug-in still wants them.
    int32_t fxIdle() override;
    bool beginSetProgram() override { return false; }
    bool endSetProgram() override { return false; }

    // vst_io_host
    void RegisterVstInput(ug_vst_in* module) override { vst_in_ = module; }
    void RegisterVstOutput(ug_vst_out* module) override { vst_out_ = module; }
    bool IsReplacing() const override { return replacing_.load(std::memory_order_acquire); }

    // vst_parameter_host
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
        return callHost(opcode, index, value, ptr, opt);
    }
    dsp_patch_manager* GetMainDspPatchManager();
    void GuiValueChanged(int32_t index, float value) override;
    // [gui] audioMasterAutomate inside an edit gesture, so that hosts in Touch or Latch mode
    // record it: while the editor's mouse is held (a drag) the parameter's
    // audioMasterBeginEdit goes before its first change and its audioMasterEndEdit follows
    // when the mouse is let go (EndHeldEdits); any other change (wheel, typed value, list or
    // menu choice) is a gesture of its own, held open for kShortGestureMs so that the host
    // runs audio while it is touched (Ardour writes a Touch lane only in a process cycle
    // that sees the control touched; a gesture opened and closed in one call records nothing).
    void ReportAutomation(int32_t index, float value) override;
    // [gui, editor idle] Ends the gestures of a drag once the mouse is let go, and the gestures
    // of other changes once they are kShortGestureMs old and two idles have passed; `flush`
    // (the editor closes) ends them all.
    void EndHeldEdits(bool mouse_held, bool flush = false);
    // How long a gesture of a single change (a typed value, a list choice, a wheel turn)
    // stays open: several of a host's process cycles at the largest usual buffer (8,192
    // samples at 44.1 kHz is 186 ms).
    static constexpr int64_t kShortGestureMs = 250;
    // patch_plugin_link [gui]
    int32_t SelectedProgram() override { return record_ != nullptr ? record_->Program() : -1; }
    void ValuesLoaded() override;
    // [gui] While a change the host made is carried out (its chunk, its program, a program
    // the audio side selected), values go to the host as plain audioMasterAutomate: no
    // gesture of the user's brackets them.
    void EnterHostChange() override { ++host_change_depth_; }
    void LeaveHostChange() override { --host_change_depth_; }
    // [gui, idle] The GUI side takes the values the host set since (on other threads).
    void TakeHostValues();
    // [gui] An edit of what the state chunk holds (a patch parameter's value, a hosted
    // plug-in's state). Edits inside a host call are not the user's.
    void OnStateEdited() override;
    // [gui, the editor's idle] Once the edits have stopped (an idle without a new one, and no
    // mouse button held on the panel) the host hears that the state changed:
    // audioMasterUpdateDisplay, once per gesture, which hosts take as "the plug-in's state is
    // modified" (Ardour marks its session dirty). `flush`: at once (the editor closes).
    void ReportStateEdits(bool mouse_held, bool flush = false);

    // [audio] A module that wants the host's time information once per block.
    void AddTimeInfoConsumer(ug_base* module, void (*on_time_info)(ug_base*, const VstTimeInfo*));
    // dsp_plugin_link: [build] the automator hears the host's time information once per block;
    // [audio] a MIDI program change sets the program number the host reads.
    void AddTimeInfoConsumer(ug_patch_automator* automator) override;
    void SetPluginProgram(int32_t program) override {
        if (record_ != nullptr) record_->SetProgram(program);
    }
    int32_t GetPluginProgram() override { return record_ != nullptr ? record_->Program() : -1; }
    void HostValueChanged(int32_t index, int32_t program, float value) override {
        if (record_ != nullptr) record_->Store(index, program, value);
    }
    void ReplayHostValue(int32_t index, int32_t program) override {
        if (record_ != nullptr) record_->MarkForAudio(index, program);
    }
    // dsp_plugin_link and patch_plugin_link: the programs offered to the host (set once while
    // the plug-in is made, read on both threads afterwards).
    int32_t GetPluginProgramCount() override { return numPrograms; }
    // patch_plugin_link [gui]: the main container's patch manager reports through these.
    void SetCurrentProgram(int32_t program) override;
    void UpdateDisplay() override { updateDisplay(); }
    // [gui] "Edit..." of a patch parameter's menu: the Assign Controller dialog over the editor.
    void OpenAssignControllerDialog(PatchParameter_base* parameter) override;
    // [gui] A patch parameter changed on the GUI side; reported to the host unless unchanged.
    void NotifyHostParameterChange(int32_t index, float value) override;
    // [audio] Turns the ring's messages due in this block into host events.
    void SendOutgoingMidi(TimedMessageRing& ring, int64_t block_start, int32_t frames);
    static void SetArrangementTypeForChannels(int32_t channels, VstSpeakerArrangement* arrangement);

    CTessaLoomAppVST& App() { return app_; }
    project_main_container* MainContainer() const { return main_container_; }
    std::recursive_mutex& GuiLock() { return gui_lock_; }
    vst_event_block& OutgoingEvents() { return outgoing_; }
    ug_vst_in* VstInput() const { return vst_in_; }
    ug_vst_out* VstOutput() const { return vst_out_; }
    bool IsProcessingOn() const { return processing_on_.load(std::memory_order_acquire); }
    vst_parameter* ParameterAt(int32_t index) const;
    HostValueRecord* HostValues() const { return record_.get(); }

    // How long suspend and resume wait for the audio thread: looks and sleep per look.
    static constexpr int kWaitLooks = 400;
    static constexpr int kSuspendSleepMs = 5;

private:
    struct time_info_consumer {
        ug_base* module;
        void (*on_time_info)(ug_base*, const VstTimeInfo*);
    };

    void construct(bool* failed);
    bool wait_for_audio_thread(int sleep_ms);
    bool on_gui_thread() const;
    void run_host_block(float** inputs, float** outputs, int32_t frames, bool replacing);
    void process_block(float** inputs, float** outputs, int32_t frames);
    void silence(float** outputs, int32_t frames);
    // [gui] The GUI side follows the program the host has selected (on any thread, or MIDI).
    void take_host_program();
    // [gui] Brings every GUI-side parameter to the record (all programs), as the chunk and a
    // new graph take their values from there.
    void sync_gui_with_record();
    // [gui] The GUI-side parameter at `index` takes the record's value in the selected program.
    void take_record_value(int32_t index);
    // [audio] At a block's start: the selected program, then every value the host set since.
    void play_host_values(TlAudioMaster* master);

    std::vector<int32_t> held_edits_;  // [gui] parameters with an open BeginEdit (a drag)
    // [gui] Parameters with an open BeginEdit for a single change, and when it was made
    // (platform::monotonic_ms); a later change of the same parameter keeps it open longer.
    struct short_gesture {
        int32_t index;
        int64_t changed_ms;
        int idles = 0;  // editor idles since the change: at least two, whatever the clock says
    };
    std::vector<short_gesture> short_edits_;
    VstSpeakerArrangement* input_arrangement_ = nullptr;
    VstSpeakerArrangement* output_arrangement_ = nullptr;
    std::atomic<ug_vst_in*> vst_in_{nullptr};
    std::atomic<ug_vst_out*> vst_out_{nullptr};
    CTessaLoomAppVST app_;
    project_main_container* main_container_ = nullptr;
    // The main container's patch manager (GUI side), or null.
    CPatchManager* patch_manager_ = nullptr;
    VstEvents* pending_events_ = nullptr;
    HostEventOrder host_event_order_;
    std::atomic<bool> processing_on_{false};
    std::atomic<bool> in_process_{false};
    std::atomic<bool> replacing_{true};
    bool time_info_wanted_ = false;
    std::vector<std::unique_ptr<vst_parameter>> parameters_;
    vst_event_block outgoing_;
    // Set once the first exception on the audio path has been reported.
    std::atomic<bool> audio_fault_reported_{false};
    // Audio thread only: the message about NaN or infinite output samples went out.
    bool non_finite_reported_ = false;
    // What the host reads and sets: every entry's value in every program, and the program.
    std::unique_ptr<HostValueRecord> record_;
    // Joins a SysEx message stored in two pieces; as large as the ring, so nothing is cut.
    std::unique_ptr<uint8_t[]> sysex_gather_;
    int32_t sysex_gather_size_ = 0;
    bool settings_changed_ = false;
    // The last chunk handed to the host; valid until the next getChunk.
    std::vector<uint8_t> chunk_;
    std::vector<time_info_consumer> time_info_consumers_;
    int32_t host_change_depth_ = 0;  // [gui] see EnterHostChange
    // [gui] State edits made since the host was last told, and the count the last idle saw.
    uint32_t state_edits_ = 0;
    uint32_t state_edits_seen_ = 0;
    std::recursive_mutex gui_lock_;
};
