// What the plug-in reports is what it plays, whatever order a host's threads win in: the real
// gain example is loaded in process; the audio thread moves the gain between blocks (as hosts
// do for automation) while the loading thread, the plug-in's GUI thread, changes programs and
// reads the chunk. Once the calls stop and the plug-in has settled, the gain it plays must be
// the one getParameter reports, and a fresh instance given the reported program and value, or
// the chunk, must play the same.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "platform/vst2/VstEvents.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

using consistency_host = tl_test::QuietHost<48000, 64>;
constexpr float kConsistencyInput = 0.5f;
// Program values of the example: Unity 10, Half 5, Quiet 1, Mute 0 (of 10).
constexpr float kConsistencyProgramGains[] = {1.0f, 0.5f, 0.1f, 0.0f};

struct consistency_gain_plugin {
    consistency_host host;
    HostedVstPlugin plugin{&host};
    std::vector<float> in[2], out[2];
    float* ins[2];
    float* outs[2];

    explicit consistency_gain_plugin(const fs::path& file) {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(consistency_host::kBlock, kConsistencyInput);
            out[c].assign(consistency_host::kBlock, 0.0f);
            ins[c] = in[c].data();
            outs[c] = out[c].data();
        }
        loaded = plugin.Load(platform::utf8_to_utf16(file.string())) == 0;
        if (!loaded) return;
        plugin.SetSampleRate(static_cast<float>(consistency_host::kRate));
        plugin.SetBlockSize(consistency_host::kBlock);
    }
    ~consistency_gain_plugin() {
        if (!loaded) return;
        plugin.Suspend();
        plugin.Unload();
    }
    void Block() { plugin.ProcessReplacing(ins, outs, consistency_host::kBlock); }
    // The gain the last block played (output over input, both channels alike).
    float PlayedGain() const { return out[0][consistency_host::kBlock - 1] / kConsistencyInput; }
    // Runs blocks with pauses, so the plug-in's own idle timer passes whatever is in flight
    // between its two sides, both ways, until nothing changes any more.
    void Settle() {
        for (int round = 0; round < 8; ++round) {
            for (int b = 0; b < 40; ++b) Block();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        for (int b = 0; b < 40; ++b) Block();
    }
    bool loaded = false;
};

fs::path BundleConsistencyGain() {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "param-consistency";
    fs::create_directories(dir);
    const fs::path project = dir / "gain.tlp";
    const fs::path plugin_file = dir / "gain.so";
    if (!fs::exists(plugin_file)) {
        const fs::path json = fs::path(TL_EXAMPLES_DIR) / "effect-gain.json";
        if (tl_test::RunProjectBuild(TL_PROJECT_TOOL, json, project) != 0) return {};
        if (tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin_file, TL_RUNTIME_SO) != 0) return {};
    }
    return plugin_file;
}

TEST(ParameterConsistency, ReportedStateIsWhatPlaysAfterAutomationRacesProgramChanges) {
    const fs::path file = BundleConsistencyGain();
    ASSERT_FALSE(file.empty());
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        consistency_gain_plugin g(file);
        ASSERT_TRUE(g.loaded);
        g.plugin.Resume();
        g.Block();
        // A state the host loads now and then during the storm, as hosts do when a session
        // or a preset is opened while audio runs.
        void* start_data = nullptr;
        const int start_size = g.plugin.GetChunk(&start_data, false);
        ASSERT_GT(start_size, 0);
        std::vector<uint8_t> start_chunk(static_cast<uint8_t*>(start_data),
                                         static_cast<uint8_t*>(start_data) + start_size);

        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::mt19937 random(seed);
            // A few values a block, repeats among them, as automation lanes with flat stretches
            // give.
            for (int block = 0; block < 3000; ++block) {
                const int calls = static_cast<int>(random() % 3);
                for (int c = 0; c < calls; ++c)
                    g.plugin.SetParameter(0, static_cast<float>(random() % 1000) / 999.0f);
                if (random() % 50 == 0) g.plugin.SetProgram(static_cast<int>(random() % 4));
                g.Block();
            }
            stop.store(true);
        });
        // The host's GUI thread, and (odd seeds) a thread of the host's other than the one
        // that constructed the plug-in.
        auto gui = [&] {
        std::mt19937 random(seed * 7919u);
        while (!stop.load()) {
            g.plugin.SetProgram(static_cast<int>(random() % 4));
            if (random() % 3 == 0) g.plugin.SetParameter(0, static_cast<float>(random() % 1000) / 999.0f);
            if (random() % 4 == 0) {
                void* data = nullptr;
                (void)g.plugin.GetChunk(&data, false);
            }
            if (random() % 8 == 0)
                g.plugin.SetChunk(start_chunk.data(), static_cast<int>(start_chunk.size()), false);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
        }
        };
        if (seed % 2 == 1) {
            std::thread other(gui);
            other.join();
        } else {
            gui();
        }
        audio.join();
        g.Settle();

                const float reported = g.plugin.GetParameter(0);
        const int program = g.plugin.GetProgram();
        EXPECT_NEAR(g.PlayedGain(), reported, 1e-5f);

        // The same state handed to a fresh instance, as values and as the chunk.
        void* data = nullptr;
        const int size = g.plugin.GetChunk(&data, false);
        ASSERT_GT(size, 0);
        std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

        consistency_gain_plugin by_values(file);
        ASSERT_TRUE(by_values.loaded);
        by_values.plugin.SetProgram(program);
        by_values.plugin.SetParameter(0, reported);
        by_values.plugin.Resume();
        by_values.Settle();
        EXPECT_NEAR(by_values.PlayedGain(), g.PlayedGain(), 1e-5f);

        consistency_gain_plugin by_chunk(file);
        ASSERT_TRUE(by_chunk.loaded);
        // A bank chunk holds every program but not which one is current: hosts select it
        // after the chunk.
        by_chunk.plugin.SetChunk(chunk.data(), static_cast<int>(chunk.size()), false);
        by_chunk.plugin.SetProgram(program);
        by_chunk.plugin.Resume();
        by_chunk.Settle();
        EXPECT_NEAR(by_chunk.PlayedGain(), g.PlayedGain(), 1e-5f);
        EXPECT_NEAR(by_chunk.plugin.GetParameter(0), reported, 1e-6f);
    }
}

// A host restoring a session loads the state on its GUI thread while its audio thread already
// runs, then sends the automation's first value from the audio thread. The value came last:
// it plays, and it is what the plug-in reports, however the two threads' messages interleave.
TEST(ParameterConsistency, HostValueAfterAStateLoadedWhileRunningWins) {
    const fs::path file = BundleConsistencyGain();
    ASSERT_FALSE(file.empty());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        consistency_gain_plugin g(file);
        ASSERT_TRUE(g.loaded);
        g.plugin.SetParameter(0, 1.0f);
        void* data = nullptr;
        const int size = g.plugin.GetChunk(&data, false);
        ASSERT_GT(size, 0);
        std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        g.plugin.SetParameter(0, 0.25f);
        g.plugin.Resume();

        std::atomic<int> phase{0};
        std::thread audio([&] {
            for (int block = 0; block < 400; ++block) {
                if (phase.load() == 1 && block % 2 == round % 2) {
                    g.plugin.SetParameter(0, 0.9f);
                    phase.store(2);
                }
                g.Block();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        g.plugin.SetChunk(chunk.data(), static_cast<int>(chunk.size()), false);
        phase.store(1);
        audio.join();
        ASSERT_EQ(phase.load(), 2);
        g.Settle();
        EXPECT_NEAR(g.plugin.GetParameter(0), 0.9f, 1e-6f);
        EXPECT_NEAR(g.PlayedGain(), 0.9f, 1e-5f);
    }
}

// The host picks a program on its audio thread, then another on its GUI thread, before the
// next block. The audio side takes the first from the ring at the block's start, then the
// second from the GUI side's messages: the program the host reads back, the one that plays
// and the value reported are all the second one's. Before, the audio side's taking of the
// first program set the number the host reads back to it.
TEST(ParameterConsistency, ProgramsPickedOnTwoThreadsBeforeABlockEndOnTheLaterOne) {
    const fs::path file = BundleConsistencyGain();
    ASSERT_FALSE(file.empty());
    struct row {
        int audio_thread_program;
        int gui_thread_program;
    } rows[] = {{2, 0}, {3, 1}, {1, 3}};
    for (const row& r : rows) {
        SCOPED_TRACE("audio thread " + std::to_string(r.audio_thread_program) + ", then GUI thread " +
                     std::to_string(r.gui_thread_program));
        consistency_gain_plugin g(file);
        ASSERT_TRUE(g.loaded);
        g.plugin.Resume();
        g.Settle();
        std::thread audio([&] { g.plugin.SetProgram(r.audio_thread_program); });
        audio.join();
        g.plugin.SetProgram(r.gui_thread_program);
        g.Settle();
        EXPECT_EQ(g.plugin.GetProgram(), r.gui_thread_program);
        EXPECT_NEAR(g.PlayedGain(), kConsistencyProgramGains[r.gui_thread_program], 1e-5f);
        EXPECT_NEAR(g.plugin.GetParameter(0), kConsistencyProgramGains[r.gui_thread_program], 1e-6f);
    }
}

// The state in a chunk, handed to a fresh instance with the program selected after it (a bank
// chunk does not say which program is current): what it plays and reports.
struct consistency_restored {
    float played;
    float reported;
};
consistency_restored RestoreConsistencyChunk(const fs::path& file, const std::vector<uint8_t>& chunk, int program) {
    consistency_gain_plugin fresh(file);
    if (!fresh.loaded) return {-1.0f, -1.0f};
    fresh.plugin.SetChunk(const_cast<uint8_t*>(chunk.data()), static_cast<int>(chunk.size()), false);
    fresh.plugin.SetProgram(program);
    fresh.plugin.Resume();
    fresh.Settle();
    return {fresh.PlayedGain(), fresh.plugin.GetParameter(0)};
}

std::vector<uint8_t> TakeConsistencyChunk(consistency_gain_plugin& g) {
    void* data = nullptr;
    const int size = g.plugin.GetChunk(&data, false);
    if (size <= 0) return {};
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// The host changes the program on its audio thread and goes on processing; a little later its
// GUI thread sets a value. The value came last: it plays, the host reads it back, the chunk
// holds it in the program the host chose, and the program the plug-in left keeps its own
// value. Before, a value set before the GUI side heard of the program change went into the old
// program there, and the new program's value played.
TEST(ParameterConsistency, GuiThreadValueAfterAnAudioThreadProgramWins) {
    const fs::path file = BundleConsistencyGain();
    ASSERT_FALSE(file.empty());
    for (const int gap_ms : {0, 5, 40}) {
        SCOPED_TRACE("GUI thread value " + std::to_string(gap_ms) + " ms after the program");
        consistency_gain_plugin g(file);
        ASSERT_TRUE(g.loaded);
        g.plugin.Resume();
        g.Settle();
        std::atomic<bool> program_set{false};
        std::thread audio([&] {
            g.plugin.SetProgram(1);
            program_set.store(true);
            for (int block = 0; block < 300; ++block) {
                g.Block();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (!program_set.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        g.plugin.SetParameter(0, 0.77f);
        audio.join();
        g.Settle();
        EXPECT_EQ(g.plugin.GetProgram(), 1);
        EXPECT_NEAR(g.PlayedGain(), 0.77f, 1e-5f);
        EXPECT_NEAR(g.plugin.GetParameter(0), 0.77f, 1e-6f);
        const consistency_restored restored = RestoreConsistencyChunk(file, TakeConsistencyChunk(g), 1);
        EXPECT_NEAR(restored.played, 0.77f, 1e-5f);
        EXPECT_NEAR(restored.reported, 0.77f, 1e-6f);
        g.plugin.SetProgram(0);
        g.Settle();
        EXPECT_NEAR(g.PlayedGain(), kConsistencyProgramGains[0], 1e-5f) << "program 0 lost its own value";
    }
}

// A host saving right after automation on its audio thread stores what getParameter reports:
// the chunk taken on the GUI thread holds the value at once, before the audio side has run it
// or reported it back, also when the value follows a program change made on the same thread.
TEST(ParameterConsistency, ChunkTakenRightAfterAnAudioThreadValueHoldsIt) {
    const fs::path file = BundleConsistencyGain();
    ASSERT_FALSE(file.empty());
    struct row {
        int program;        // chosen on the audio thread before the value; -1 none
        int blocks_after;   // blocks the audio thread runs after the value, before the chunk
    } rows[] = {{-1, 0}, {-1, 1}, {2, 0}, {2, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE("program " + std::to_string(r.program) + ", blocks after " + std::to_string(r.blocks_after));
        consistency_gain_plugin g(file);
        ASSERT_TRUE(g.loaded);
        g.plugin.Resume();
        g.Settle();
        std::thread audio([&] {
            if (r.program >= 0) g.plugin.SetProgram(r.program);
            g.plugin.SetParameter(0, 0.3f);
            for (int b = 0; b < r.blocks_after; ++b) g.Block();
        });
        audio.join();
        EXPECT_NEAR(g.plugin.GetParameter(0), 0.3f, 1e-6f);
        const std::vector<uint8_t> chunk = TakeConsistencyChunk(g);
        const int program = r.program >= 0 ? r.program : 0;
        const consistency_restored restored = RestoreConsistencyChunk(file, chunk, program);
        EXPECT_NEAR(restored.played, 0.3f, 1e-5f);
        EXPECT_NEAR(restored.reported, 0.3f, 1e-6f);
        // The plug-in itself ends where its chunk says.
        g.Settle();
        EXPECT_NEAR(g.PlayedGain(), 0.3f, 1e-5f);
        EXPECT_NEAR(g.plugin.GetParameter(0), 0.3f, 1e-6f);
        if (r.program > 0) {
            const consistency_restored other = RestoreConsistencyChunk(file, chunk, 0);
            EXPECT_NEAR(other.played, kConsistencyProgramGains[0], 1e-5f) << "program 0 lost its own value";
        }
    }
}


// ---- Program changes and values from every source ----
//
// A project of our own: two host parameters, "Gain" and "Trim", scale the input one after the
// other; eight programs hold different values of both; a "TL Patch Automator" selects the
// program a MIDI program change names. The host drives it from its GUI thread (the loading
// thread), its audio thread (values, programs, MIDI) and with preset chunks, one call after
// another with gaps of 0-50 ms. A model applies the same calls in the same order: the latest
// program change wins, and a value or a preset goes to the program the host read when it was
// made. Once the calls stop and the plug-in has settled, what plays, getProgram, getParameter,
// both chunks and every program (selected or not) must be the model's.

constexpr int kOrderPrograms = 8;

// Program p's stored value of parameter i (normalised): all different, exact in tenths.
float OrderProgramValue(int program, int parameter) {
    return static_cast<float>(program * 2 + parameter + 1) / 20.0f;
}

fs::path BundleProgramOrder() {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "param-program-order";
    fs::create_directories(dir);
    const fs::path json = dir / "program-order.json";
    const fs::path project = dir / "program-order.tlp";
    const fs::path plugin_file = dir / "program-order.so";
    if (fs::exists(plugin_file)) return plugin_file;
    std::string programs;
    for (int p = 0; p < kOrderPrograms; ++p) {
        if (p > 0) programs += ",\n";
        programs += "{ \"name\": \"P" + std::to_string(p) + "\", \"values\": { \"Gain\": \"" +
                    std::to_string(OrderProgramValue(p, 0) * 10.0f) + "\", \"Trim\": \"" +
                    std::to_string(OrderProgramValue(p, 1) * 10.0f) + "\" } }";
    }
    const std::string text = R"({
  "settings": { "unique_id": "TLpo", "program_count": 8, "accepts_mono": true,
                "panel": { "width": 130, "height": 210 } },
  "main": {
    "name": "TL Program Order",
    "inputs": [{ "name": "MIDI", "type": "midi" }, "Left", "Right"],
    "outputs": ["Left", "Right"],
    "modules": [
      { "id": "gain", "type": "Slider", "name": "Gain", "pins": { "Lo Value": "0", "Hi Value": "10" },
        "panel": { "x": 10, "y": 10, "width": 50, "height": 130 } },
      { "id": "trim", "type": "Slider", "name": "Trim", "pins": { "Lo Value": "0", "Hi Value": "10" },
        "panel": { "x": 70, "y": 10, "width": 50, "height": 130 } },
      { "id": "left", "type": "Level Adj" }, { "id": "left_trim", "type": "Level Adj" },
      { "id": "right", "type": "Level Adj" }, { "id": "right_trim", "type": "Level Adj" },
      { "id": "programs", "type": "TL Patch Automator" }
    ],
    "lines": [
      { "from": "io:MIDI", "to": "programs:MIDI In" },
      { "from": "io:Left", "to": "left:Input 1" }, { "from": "gain:Signal Out", "to": "left:Input 2" },
      { "from": "left:Output", "to": "left_trim:Input 1" }, { "from": "trim:Signal Out", "to": "left_trim:Input 2" },
      { "from": "left_trim:Output", "to": "io:Left" },
      { "from": "io:Right", "to": "right:Input 1" }, { "from": "gain:Signal Out", "to": "right:Input 2" },
      { "from": "right:Output", "to": "right_trim:Input 1" }, { "from": "trim:Signal Out", "to": "right_trim:Input 2" },
      { "from": "right_trim:Output", "to": "io:Right" }
    ],
    "parameters": [
      { "name": "Gain", "module": "gain", "plug": "patchValue", "value": "10", "host": true },
      { "name": "Trim", "module": "trim", "plug": "patchValue", "value": "10", "host": true }
    ],
    "programs": [
)" + programs + R"(
    ]
  }
})";
    tl_test::WriteFileBytes(json, std::vector<uint8_t>(text.begin(), text.end()));
    if (tl_test::RunProjectBuild(TL_PROJECT_TOOL, json, project) != 0) return {};
    if (tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin_file, TL_RUNTIME_SO) != 0) return {};
    return plugin_file;
}

// The host's audio thread: runs a block about every millisecond and, between two blocks, a
// call the test hands it (a value, a program, or a MIDI program change given with the next
// block). Do returns once the block after the call has run.
class order_audio_thread {
public:
    explicit order_audio_thread(consistency_gain_plugin& g) : g_(g), thread_([this] { run(); }) {}
    ~order_audio_thread() { Stop(); }
    void Stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        thread_.join();
    }
    void Do(std::function<void()> call) {
        std::unique_lock<std::mutex> lock(mutex_);
        call_ = std::move(call);
        done_ = false;
        cv_.wait(lock, [this] { return done_; });
    }
    void MidiProgram(int program) {
        Do([this, program] {
            midi_ = VstMidiEvent{};
            midi_.type = kVstMidiType;
            midi_.byteSize = sizeof(VstMidiEvent);
            midi_.midiData[0] = static_cast<char>(0xC0);
            midi_.midiData[1] = static_cast<char>(program);
            events_.numEvents = 1;
            events_.events[0] = reinterpret_cast<VstEvent*>(&midi_);
            g_.plugin.ProcessEvents(&events_);
        });
    }

private:
    void run() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_) return;
                call.swap(call_);
            }
            if (call) call();
            g_.Block();
            if (call) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_ = true;
                cv_.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    consistency_gain_plugin& g_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> call_;
    bool done_ = true;
    bool stop_ = false;
    VstMidiEvent midi_{};
    VstEvents events_{};
    std::thread thread_;
};

enum class order_source { gui_program, audio_program, midi_program, gui_value, audio_value, gui_preset };

const char* OrderSourceName(order_source s) {
    switch (s) {
        case order_source::gui_program: return "GUI-thread setProgram";
        case order_source::audio_program: return "audio-thread setProgram";
        case order_source::midi_program: return "MIDI program change";
        case order_source::gui_value: return "GUI-thread setParameter";
        case order_source::audio_value: return "audio-thread setParameter";
        case order_source::gui_preset: return "GUI-thread preset chunk";
    }
    return "?";
}

// One host call: `number` is the program, or the parameter's index for a value, or the
// preset's index; `value` the normalised value.
struct order_call {
    order_source source;
    int number;
    float value;
    int gap_ms;  // before the next call
};

// What every program must hold, and the program the host reads.
struct order_model {
    float values[kOrderPrograms][2];
    int program = 0;
    order_model() {
        for (int p = 0; p < kOrderPrograms; ++p)
            for (int i = 0; i < 2; ++i) values[p][i] = OrderProgramValue(p, i);
    }
};

// Two presets, taken from an instance of their own: their values are unlike any program's.
constexpr float kOrderPresets[2][2] = {{0.95f, 0.85f}, {0.15f, 0.25f}};

class ParameterConsistencyPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        file = BundleProgramOrder();
        ASSERT_FALSE(file.empty());
        {
            consistency_gain_plugin maker(file);
            ASSERT_TRUE(maker.loaded);
            for (const auto& preset : kOrderPresets) {
                maker.plugin.SetParameter(0, preset[0]);
                maker.plugin.SetParameter(1, preset[1]);
                void* data = nullptr;
                const int size = maker.plugin.GetChunk(&data, true);
                ASSERT_GT(size, 0);
                presets.emplace_back(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            }
        }
        g = std::make_unique<consistency_gain_plugin>(file);
        ASSERT_TRUE(g->loaded);
        ASSERT_EQ(g->plugin.GetNumPrograms(), kOrderPrograms);
        ASSERT_EQ(g->plugin.GetParameterName(0), u"Gain");
        ASSERT_EQ(g->plugin.GetParameterName(1), u"Trim");
        g->plugin.Resume();
        g->Settle();
        // The MIDI input reaches the automator: a program change there selects the program.
        {
            order_audio_thread audio(*g);
            audio.MidiProgram(1);
        }
        g->Settle();
        ASSERT_EQ(g->plugin.GetProgram(), 1) << "MIDI program changes do not reach the project";
        model.program = 1;
        checker = std::make_unique<consistency_gain_plugin>(file);
        ASSERT_TRUE(checker->loaded);
    }

    // Makes the calls in order, the audio thread's on the audio thread, and the model's
    // changes with them. `at_once`: getParameter must answer the model's value right after
    // each program change, before the plug-in settles.
    void Run(const std::vector<order_call>& calls, bool at_once = false) {
        order_audio_thread audio(*g);
        for (const order_call& c : calls) {
            switch (c.source) {
                case order_source::gui_program:
                    g->plugin.SetProgram(c.number);
                    model.program = c.number;
                    break;
                case order_source::audio_program:
                    audio.Do([&] { g->plugin.SetProgram(c.number); });
                    model.program = c.number;
                    break;
                case order_source::midi_program:
                    audio.MidiProgram(c.number);
                    model.program = c.number;
                    break;
                case order_source::gui_value:
                    g->plugin.SetParameter(c.number, c.value);
                    model.values[model.program][c.number] = c.value;
                    break;
                case order_source::audio_value:
                    audio.Do([&] { g->plugin.SetParameter(c.number, c.value); });
                    model.values[model.program][c.number] = c.value;
                    break;
                case order_source::gui_preset: {
                    const std::vector<uint8_t>& preset = presets[static_cast<size_t>(c.number)];
                    g->plugin.SetChunk(preset.data(), static_cast<int>(preset.size()), true);
                    for (int i = 0; i < 2; ++i) model.values[model.program][i] = kOrderPresets[c.number][i];
                    break;
                }
            }
            if (at_once && c.source != order_source::gui_value && c.source != order_source::audio_value &&
                c.source != order_source::gui_preset) {
                for (int i = 0; i < 2; ++i)
                    EXPECT_NEAR(g->plugin.GetParameter(i), model.values[model.program][i], 1e-5f)
                        << OrderSourceName(c.source) << " to " << c.number << ": parameter " << i
                        << " read at once";
            }
            if (c.gap_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
        }
        audio.Stop();
        g->Settle();
    }

    // The plug-in against the model: the program, what plays, what the host reads, both
    // chunks, and every program's values.
    void ExpectModel() {
        const int program = model.program;
        const float* current = model.values[program];
        EXPECT_NEAR(g->PlayedGain(), current[0] * current[1], 1e-5f) << "what plays";
        ExpectReadAndChunks();
        // Every program of the plug-in itself, then back to the current one.
        for (int p = 0; p < kOrderPrograms; ++p) {
            g->plugin.SetProgram(p);
            for (int i = 0; i < 2; ++i)
                EXPECT_NEAR(g->plugin.GetParameter(i), model.values[p][i], 1e-5f)
                    << "program " << p << ", parameter " << i;
        }
        g->plugin.SetProgram(program);
        g->Settle();
        EXPECT_NEAR(g->PlayedGain(), current[0] * current[1], 1e-5f) << "what plays, after the walk";
    }

    // What the host reads and both chunks against the model, without playing: also while
    // audio does not run.
    void ExpectReadAndChunks() {
        const int program = model.program;
        const float* current = model.values[program];
        EXPECT_EQ(g->plugin.GetProgram(), program);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(g->plugin.GetParameter(i), current[i], 1e-5f) << "parameter " << i;

        void* data = nullptr;
        int size = g->plugin.GetChunk(&data, true);
        ASSERT_GT(size, 0);
        const std::vector<uint8_t> preset(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        size = g->plugin.GetChunk(&data, false);
        ASSERT_GT(size, 0);
        const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

        checker->plugin.SetChunk(bank.data(), static_cast<int>(bank.size()), false);
        for (int p = 0; p < kOrderPrograms; ++p) {
            checker->plugin.SetProgram(p);
            for (int i = 0; i < 2; ++i)
                EXPECT_NEAR(checker->plugin.GetParameter(i), model.values[p][i], 1e-5f)
                    << "bank chunk: program " << p << ", parameter " << i;
        }
        checker->plugin.SetProgram((program + 1) % kOrderPrograms);
        checker->plugin.SetChunk(preset.data(), static_cast<int>(preset.size()), true);
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(checker->plugin.GetParameter(i), current[i], 1e-5f) << "preset chunk: parameter " << i;
    }

    fs::path file;
    std::vector<std::vector<uint8_t>> presets;
    std::unique_ptr<consistency_gain_plugin> g;
    std::unique_ptr<consistency_gain_plugin> checker;
    order_model model;
};

// Each case the host's calls came in, with gaps between the last two calls that made the
// faults show: run one after another on one instance, checked against the model after each.
TEST_F(ParameterConsistencyPrograms, ProgramChangesAndValuesFromEverySourceKeepTheirOrder) {
    using s = order_source;
    struct row {
        const char* what;
        std::vector<order_call> setup;  // run and settled first
        std::vector<order_call> calls;  // the last call follows after each gap
        std::vector<int> gaps_ms;
    };
    const row rows[] = {
        {"GUI-thread values in program 2, then a MIDI program change to 6",
         {{s::gui_program, 2, 0, 0}},
         {{s::gui_value, 0, 0.35f, 0}, {s::gui_value, 1, 0.45f, 0}, {s::gui_value, 0, 0.55f, 0}, {s::midi_program, 6, 0, 0}},
         {0, 5}},
        {"a preset, then one GUI-thread value, then a MIDI program change to 6",
         {{s::gui_program, 2, 0, 0}},
         {{s::gui_preset, 0, 0, 0}, {s::gui_value, 1, 0.65f, 0}, {s::midi_program, 6, 0, 0}},
         {0, 5}},
        {"GUI-thread setProgram(5), then an audio-thread value",
         {{s::gui_program, 1, 0, 0}},
         {{s::gui_program, 5, 0, 0}, {s::audio_value, 0, 0.8f, 0}},
         {0, 5}},
        {"audio-thread setProgram(4), then a preset",
         {{s::gui_program, 3, 0, 0}},
         {{s::audio_program, 4, 0, 0}, {s::gui_preset, 1, 0, 0}},
         {0, 5, 20}},
        {"MIDI program change to 4, then a preset",
         {{s::gui_program, 3, 0, 0}},
         {{s::midi_program, 4, 0, 0}, {s::gui_preset, 0, 0, 0}},
         {0, 5, 20}},
        {"GUI-thread setProgram(3), then a MIDI program change to 7",
         {{s::gui_program, 0, 0, 0}},
         {{s::gui_program, 3, 0, 0}, {s::midi_program, 7, 0, 0}},
         {0, 5}},
    };
    for (const row& r : rows) {
        for (const int gap : r.gaps_ms) {
            SCOPED_TRACE(std::string(r.what) + ", " + std::to_string(gap) + " ms before the last call");
            Run(r.setup);
            std::vector<order_call> calls = r.calls;
            calls[calls.size() - 2].gap_ms = gap;
            Run(calls);
            ExpectModel();
            // The values set here go back to the programs' own, for the next case.
            std::vector<order_call> reset;
            for (int p = 0; p < kOrderPrograms; ++p) {
                reset.push_back({s::gui_program, p, 0, 0});
                reset.push_back({s::gui_value, 0, OrderProgramValue(p, 0), 0});
                reset.push_back({s::gui_value, 1, OrderProgramValue(p, 1), 0});
            }
            Run(reset);
        }
    }
}

// getParameter answers the new program's values as soon as the audio side plays it, whether
// the host changed the program on its audio thread or MIDI did.
TEST_F(ParameterConsistencyPrograms, ValuesReadRightAfterAProgramChangeAreTheNewPrograms) {
    using s = order_source;
    Run({{s::audio_program, 5, 0, 0}, {s::midi_program, 2, 0, 0}, {s::audio_program, 7, 0, 0},
         {s::midi_program, 0, 0, 0}},
        true);
    ExpectModel();
}

// Calls from every source in random order with random gaps.
TEST_F(ParameterConsistencyPrograms, RandomCallsFromEverySourceEndAsTheModelSays) {
    constexpr int kGaps[] = {0, 0, 0, 1, 2, 5, 10, 20, 50};
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::vector<order_call> calls;
        for (int n = 0; n < 24; ++n) {
            order_call c{};
            c.source = static_cast<order_source>(random() % 6);
            c.gap_ms = kGaps[random() % std::size(kGaps)];
            switch (c.source) {
                case order_source::gui_value:
                case order_source::audio_value:
                    c.number = static_cast<int>(random() % 2);
                    c.value = static_cast<float>(1 + random() % 19) / 20.0f + 0.025f;
                    break;
                case order_source::gui_preset:
                    c.number = static_cast<int>(random() % 2);
                    break;
                default:
                    c.number = static_cast<int>(random() % kOrderPrograms);
                    break;
            }
            calls.push_back(c);
        }
        Run(calls);
        ExpectModel();
    }
}

// ---- No host value is dropped ----
//
// The same rule with the cases the storms above never make: a value equal to one another
// program holds, values for two programs before one block, calls from a third thread, and
// what the host reads and saves while audio does not run.

enum class host_thread { gui, audio, third };

const char* HostThreadName(host_thread t) {
    switch (t) {
        case host_thread::gui: return "GUI thread";
        case host_thread::audio: return "audio thread, one turn";
        case host_thread::third: return "third thread";
    }
    return "?";
}

class ParameterConsistencyKept : public ParameterConsistencyPrograms,
                                 public ::testing::WithParamInterface<host_thread> {
protected:
    // Runs `calls` on the case's thread: the audio thread's between two blocks, in one turn.
    void On(host_thread t, order_audio_thread& audio, const std::function<void()>& calls) {
        switch (t) {
            case host_thread::gui: calls(); break;
            case host_thread::audio: audio.Do(calls); break;
            case host_thread::third: std::thread(calls).join(); break;
        }
    }
};

// setProgram(2), then the value program 1 holds: it goes to program 2 (it is no repeat of the
// value program 2 holds), getParameter answers it at once, and it plays.
TEST_P(ParameterConsistencyKept, AValueEqualToTheOldProgramsAfterAProgramChangeIsKept) {
    SCOPED_TRACE(HostThreadName(GetParam()));
    ASSERT_EQ(model.program, 1);
    const float old_programs = model.values[1][0];
    {
        order_audio_thread audio(*g);
        On(GetParam(), audio, [&] {
            g->plugin.SetProgram(2);
            g->plugin.SetParameter(0, old_programs);
        });
        model.program = 2;
        model.values[2][0] = old_programs;
        EXPECT_NEAR(g->plugin.GetParameter(0), old_programs, 1e-6f) << "read at once";
    }
    g->Settle();
    ExpectModel();
}

// A value in the current program, a program change, a value in the new program, all before
// the next block: both values are kept, each in its own program.
TEST_P(ParameterConsistencyKept, ValuesForTwoProgramsBeforeOneBlockAreBothKept) {
    SCOPED_TRACE(HostThreadName(GetParam()));
    {
        order_audio_thread audio(*g);
        On(GetParam(), audio, [&] {
            g->plugin.SetParameter(0, 0.33f);
            g->plugin.SetProgram(5);
            g->plugin.SetParameter(0, 0.77f);
        });
    }
    model.values[1][0] = 0.33f;
    model.program = 5;
    model.values[5][0] = 0.77f;
    g->Settle();
    ExpectModel();
}

INSTANTIATE_TEST_SUITE_P(Threads, ParameterConsistencyKept,
                         ::testing::Values(host_thread::gui, host_thread::audio, host_thread::third));

// With audio stopped (the host's transport and processing halted), a program and a value set
// away from the GUI thread are what the host reads and what a chunk saved now holds, at once.
TEST_F(ParameterConsistencyPrograms, WhatTheHostReadsAndSavesWithAudioStoppedHoldsEveryCall) {
    std::thread([&] {
        g->plugin.SetProgram(4);
        EXPECT_NEAR(g->plugin.GetParameter(0), model.values[4][0], 1e-6f) << "the new program's at once";
        g->plugin.SetParameter(0, 0.65f);
        g->plugin.SetProgram(6);
        g->plugin.SetParameter(1, 0.35f);
    }).join();
    model.values[4][0] = 0.65f;
    model.program = 6;
    model.values[6][1] = 0.35f;
    ExpectReadAndChunks();
    g->Settle();
    ExpectModel();
}

// A GUI-thread value, then a MIDI program change to the program already selected within the
// same block: the value stays; it plays, the host reads it and the chunks hold it.
TEST_F(ParameterConsistencyPrograms, AMidiProgramChangeToTheCurrentProgramKeepsAHostValue) {
    using s = order_source;
    Run({{s::gui_program, 3, 0, 0}});
    Run({{s::gui_value, 0, 0.45f, 0}, {s::midi_program, 3, 0, 0}});
    ExpectModel();
    Run({{s::audio_value, 1, 0.55f, 0}, {s::midi_program, 3, 0, 0}});
    ExpectModel();
}

// Three threads at once without pauses: the GUI thread sets a value, another host thread
// changes programs, a third sets the other value, while blocks run. Once they stop and the
// plug-in has settled, what plays is what the host reads, and the chunk holds it.
TEST_F(ParameterConsistencyPrograms, AStormOfThreeHostThreadsEndsWithWhatPlaysReported) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            for (int block = 0; block < 2000; ++block) g->Block();
            stop.store(true);
        });
        std::thread programs([&] {
            std::mt19937 random(seed * 31u);
            while (!stop.load()) g->plugin.SetProgram(static_cast<int>(random() % kOrderPrograms));
        });
        std::thread third([&] {
            std::mt19937 random(seed * 57u);
            while (!stop.load()) g->plugin.SetParameter(1, static_cast<float>(random() % 20) / 20.0f);
        });
        std::mt19937 random(seed);
        while (!stop.load()) g->plugin.SetParameter(0, static_cast<float>(random() % 20) / 20.0f);
        audio.join();
        programs.join();
        third.join();
        g->Settle();
        const float a = g->plugin.GetParameter(0), b = g->plugin.GetParameter(1);
        EXPECT_NEAR(g->PlayedGain(), a * b, 1e-5f);
        // The model is what the plug-in reports now, in every program; the chunks must agree.
        model.program = g->plugin.GetProgram();
        for (int p = 0; p < kOrderPrograms; ++p) {
            g->plugin.SetProgram(p);
            for (int i = 0; i < 2; ++i) model.values[p][i] = g->plugin.GetParameter(i);
        }
        g->plugin.SetProgram(model.program);
        g->Settle();
        ExpectModel();
    }
}

}  // namespace

#endif
