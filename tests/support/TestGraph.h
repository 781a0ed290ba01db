#pragma once
// A tiny harness that builds a flat graph of DSP modules in code, runs the audio master for a
// number of host blocks and records what reaches the sinks. No container, no document: plugs
// are made straight from each module's pin descriptions, and modules are opened in the order
// given by their sort orders (sources first).
//
// Test sources follow a schedule of changes (static value / streaming signal / MIDI message)
// that they apply to themselves at the scheduled sample, exactly as a module upstream would.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "registry/InterfaceObject.h"

// An audio source: one output "Out". Static values are announced once per change; a streaming
// signal is a function of the absolute sample time.
class test_source : public ug_base {
public:
    static constexpr int32_t kScheduleEvent = 90;  // private event type of the test modules

    using signal_fn = std::function<float(int64_t)>;

    void ListInterface(std::vector<InterfaceObject*>& d) override;
    void Open() override;
    void HandleEvent(TessaLoomEvent* e) override;
    void Produce(int32_t start, int32_t count);

    // Schedules (before Start): a static value from `time` on, or a stream from `time` on.
    void StaticAt(int64_t time, float value);
    void StreamAt(int64_t time, signal_fn fn);
    // A value in the block that is never announced: the input it feeds stays stopped.
    void Silent(float value) { value_ = value; }

private:
    struct change {
        int64_t time;
        bool streaming;
        float value;
        signal_fn fn;
    };
    std::vector<change> schedule_;
    bool streaming_ = false;
    float value_ = 0.0f;
    signal_fn fn_;
    float* out_ = nullptr;
};

// An audio sink: records every sample of its input at its absolute time, and every stream
// state the input reported.
class test_sink : public ug_base {
public:
    void ListInterface(std::vector<InterfaceObject*>& d) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void Record(int32_t start, int32_t count);

    struct state_report {
        int64_t time;
        int32_t state;
    };
    std::vector<float> samples;  // index = absolute sample time
    std::vector<state_report> states;

private:
    float* in_ = nullptr;
};

// A MIDI source with one MIDI output; sends each scheduled message at its time.
class test_midi_source : public ug_base {
public:
    void ListInterface(std::vector<InterfaceObject*>& d) override;
    void Open() override;
    void HandleEvent(TessaLoomEvent* e) override;
    void SendAt(int64_t time, std::vector<uint8_t> bytes);

private:
    struct message {
        int64_t time;
        std::vector<uint8_t> bytes;
    };
    std::vector<message> schedule_;
    midi_output out_;
};

// A MIDI sink: records every MIDI event with its time.
class test_midi_sink : public ug_base {
public:
    void ListInterface(std::vector<InterfaceObject*>& d) override;
    void Open() override;
    void HandleEvent(TessaLoomEvent* e) override;

    struct received {
        int64_t time;
        std::vector<uint8_t> bytes;
    };
    std::vector<received> messages;

private:
    unsigned char in_cell_ = 0;
};

class TestGraph {
public:
    // `host_block`: the host's block size; the master's sub-block size follows from it.
    explicit TestGraph(int32_t host_block = 64, float sample_rate = 44100.0f);
    // With a host of the test's own (its sample rate, DSP-to-GUI queue, shared tables), which
    // must outlive the graph. See GuiCapture.h.
    TestGraph(audio_master_host* host, int32_t host_block);
    ~TestGraph();
    TestGraph(const TestGraph&) = delete;
    TestGraph& operator=(const TestGraph&) = delete;

    // Adds a module (the graph owns it): plugs from its pin descriptions, handle, storage.
    // Modules run in the order they were added. Returns the module.
    template <class T>
    T* Add(T* module) {
        AddModule(module);
        return module;
    }
    void AddModule(ug_base* module);

    // A static source (volts / 10 = sample value) or streaming source feeding `input`.
    test_source* Static(ug_base* to, int32_t input, float value);
    test_source* Stream(ug_base* to, int32_t input, test_source::signal_fn fn);
    test_sink* Sink(ug_base* from, int32_t output);

    // Plugs from a static pin table (modules registered from a descriptor), bound through
    // the module's BindPinVariable.
    void AddFromPinTable(ug_base* module, const sdk2_plug_record* pins, int32_t count);

    // A per-voice clone of `module` made the way the voice builder makes one (Create, then
    // AttachClone copies the plugs). The graph owns it; it runs right after `module`.
    ug_base* AddClone(ug_base* module);

    static void Connect(ug_base* from, int32_t output, ug_base* to, int32_t input);

    void Start();
    // Runs `blocks` host blocks of the given size (default: the constructor's).
    void Run(int32_t blocks, int32_t block_size = 0);
    // Queues a pin value on `module`'s plug at `time` (as a patch parameter would).
    template <class V>
    void SetPin(ug_base* module, int32_t plug, int64_t time, V value) {
        module->QueuePinEvent(time, plug, module->GetPlug(plug)->datatype, &value, sizeof value);
    }

    // What the graph's own host answers to audioMasterGetCurrentProcessLevel (0: not known).
    void SetHostProcessLevel(intptr_t level);

    bool InRunList(const ug_base* module) const;
    TlAudioMaster& Master() { return *master_; }
    // Every message box text the modules showed so far (module name, " : ", text).
    std::vector<std::u16string> Messages();
    int32_t SubBlockSize() const { return master_->SubBlockSize(); }
    int64_t Clock() const { return master_->Clock(); }

private:
    struct graph_host;
    std::unique_ptr<graph_host> host_;
    std::unique_ptr<TlAudioMaster> master_;
    std::vector<std::unique_ptr<ug_base>> modules_;
    int32_t host_block_;
    void (*saved_connect_)(UPlug*, UPlug*) = nullptr;
};
