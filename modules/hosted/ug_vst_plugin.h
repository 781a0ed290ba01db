#pragma once
// "VST Plugin" on the audio side: runs a hosted VST 2 plug-in (the HostedVstPlugin its
// document object hands over) inside the graph. Audio plugs go to the plug-in's inputs and
// outputs, MIDI from "MIDI In" reaches it as VstEvents with the offset of each message in
// the processed range, incoming controllers can drive plug-in parameters that have one
// assigned ("MIDI Automation"), and MIDI the plug-in sends leaves through "MIDI Out".
//
// Plugs at run time: 0 "MIDI In", 1 "Channel", 2 "MIDI Out", the audio inputs and outputs
// (as many as the plug-in has; the pin list holds one of each as a template), then the four
// option plugs.
//
// Processing: the base cuts a stretch at every due event, but the plug-in is called once per
// sub-block: pieces are gathered and the plug-in runs when the stretch reaches the end of the
// master's sub-block (or earlier, just before a controller changes one of its parameters, so
// that the change lands on its sample). Messages wait in a ring until their call.
//
// With "Data Alignment Fix" the plug-in only ever sees calls of exactly 32 samples on the
// module's own aligned buffers; the output is the plug-in's output delayed by a fixed 32
// samples (the first 32 are zeros), and MIDI keeps its place relative to the audio.
//
// A MIDI program change (through the channel filter) for one of the plug-in's programs, when it
// has more than one, selects that program as the module's program list does: at its sample,
// the plug-in's program is set and the values the document side keeps for the program are put
// back (a plug-in that loads a preset of its own at every program change would lose them);
// the document side then follows (hosted_vst_programs). The message itself does not reach the
// plug-in. Any other program change reaches it as MIDI.
//
// Voices: the module's voice clones each run a plug-in instance of their own, which the
// document side makes in the state of its instance (see hosted_vst_voices).
//
// Audio thread: everything but construction, ListInterface, CloneForVoice, Open and Close
// (graph build, audio stopped). Nothing here allocates on the audio thread.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TimedMessageRing.h"
#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "hosting/VstEventList.h"
#include "hosting/hosted_vst_dsp.h"

class HostedVstPlugin;
class parameter_vst;

class ug_vst_plugin : public ug_base, public hosted_vst_dsp {
public:
    static constexpr int32_t kFixedBlock = 32;
    static constexpr int32_t kRingBytes = 1024;
    // Fixed plugs before the audio plugs, and option plugs after them.
    static constexpr int32_t kLeadingPlugs = 3;
    static constexpr int32_t kTrailingPlugs = 4;
    // UI notify type that rebuilds the controller map.
    static constexpr int32_t kNotifyControllersChanged = kHostedVstNotifyControllersChanged;

    ug_vst_plugin();
    ~ug_vst_plugin() override;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Close() override;
    void HandleEvent(TessaLoomEvent* e) override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void OnUiNotify(int32_t type, int32_t argument) override;
    // A voice clone runs a plug-in instance of its own, asked of the voice source.
    ug_base* CloneForVoice(CUGLookupList* clones) override;

    // ---- hosted_vst_dsp ----
    void AttachPlugin(HostedVstPlugin* plugin, const std::vector<parameter_vst*>* parameters) override;
    void OnPluginEvents(VstEvents* events) override;
    void SetVoiceSource(hosted_vst_voices* voices) override { voices_ = voices; }
    void SetProgramSource(hosted_vst_programs* programs) override { programs_ = programs; }

    HostedVstPlugin* Plugin() const { return plugin_; }
    // Messages that did not fit the ring and were dropped whole.
    uint64_t DroppedMessageCount() const { return dropped_messages_; }
    int32_t InputCount() const { return static_cast<int32_t>(inputs_.size()); }
    int32_t OutputCount() const { return static_cast<int32_t>(outputs_.size()); }
    // Parameters the controller map drives (after the last rebuild).
    std::size_t MappedParameterCount() const { return map_entries_.size(); }

    void ProcessDirect(int32_t start, int32_t count);
    void ProcessFixed(int32_t start, int32_t count);

private:
    struct midi_input {
        uint8_t cell = 0;
    };

    void ChooseProcessRoutine();
    void CopyPlugLayoutOf(const ug_vst_plugin& source);
    void BuildControllerMap();
    bool PassesChannel(const uint8_t* bytes, int32_t size) const;
    // A controller message taken for a parameter: true when it was used.
    bool TryAutomation(const uint8_t* bytes, int32_t size);
    void ApplyController(int32_t number, int32_t value);
    // A MIDI program change for `program`: true when it is one of the plug-in's programs. It is
    // made now, or, while another thread is inside a call on the plug-in's program or state
    // (HostedVstPlugin::state_call), kept for the next block (SelectPendingProgram).
    bool SelectProgram(int32_t program);
    // At a block's start: the program change kept from an earlier block, if any, is tried again.
    void SelectPendingProgram();
    void WriteToRing(int64_t time, const uint8_t* bytes, int32_t size);
    // Fills the event list from the ring for a call covering [from, from + count).
    void BuildEvents(int64_t from, int32_t count);
    void CallPlugin(float** inputs, float** outputs, int32_t count);
    // Runs the plug-in on the gathered pieces of the current sub-block.
    void FlushGathered();

    midi_input midi_in_;
    int16_t channel_ = -1;
    midi_output midi_out_;
    bool replacing_fix_ = false;
    bool alignment_fix_ = false;
    bool midi_automation_ = false;
    bool controls_on_panel_ = false;

    HostedVstPlugin* plugin_ = nullptr;
    const std::vector<parameter_vst*>* parameters_ = nullptr;
    hosted_vst_voices* voices_ = nullptr;
    hosted_vst_programs* programs_ = nullptr;
    // The plug-in's parameter count (read at open: asking it on the audio thread would allocate).
    int32_t plugin_parameters_ = 0;
    // A MIDI program change that had to wait for the next block, or -1.
    int32_t pending_program_ = -1;
    VstEventList events_;
    TimedMessageRing ring_;
    // A message that wraps round the ring is joined here; as large as the ring, so any
    // message the ring holds arrives whole.
    std::unique_ptr<uint8_t[]> staging_;
    uint64_t dropped_messages_ = 0;

    std::vector<UPlug*> inputs_;
    std::vector<UPlug*> outputs_;
    std::vector<float*> input_blocks_;
    std::vector<float*> output_blocks_;
    std::vector<float*> input_pointers_;   // handed to the plug-in
    std::vector<float*> output_pointers_;  // handed to the plug-in
    std::unique_ptr<float[]> silence_;     // read by an input that has no block
    // Written by the plug-in's outputs that have no plug (a project made with a build of the
    // plug-in that had fewer channels keeps its plugs); never read.
    std::unique_ptr<float[]> unheard_;

    // Pieces of the current sub-block not yet run through the plug-in (direct mode).
    int32_t gathered_start_ = 0;
    int32_t gathered_count_ = 0;
    int64_t gathered_clock_ = 0;

    // Fixed 32-sample mode: per channel, the collected input and the last call's output.
    std::unique_ptr<float[]> fixed_buffers_;  // 32-float rows, 64-byte aligned
    float* fixed_base_ = nullptr;
    int32_t collected_ = 0;

    // Sample time of the first frame of the plug-in call under way (MIDI it sends is timed
    // from here).
    int64_t call_clock_ = 0;

    int16_t rpn_ = -1;
    int16_t nrpn_ = -1;
    // The controller map: for each controller number, the parameters it drives. Entries are
    // kept sorted by number in one block reserved at open (rebuilt on the audio thread
    // without allocating); map_start_[c] .. map_start_[c + 1] are those of number c.
    struct map_entry {
        int32_t number;
        parameter_vst* parameter;
    };
    std::vector<map_entry> map_entries_;
    std::array<int32_t, 129> map_start_{};
};
