// What the plug-in reports is what it plays, whatever order a host's threads win in: the real
// gain example is loaded in process; the audio thread moves the gain between blocks (as hosts
// do for automation) while the loading thread, the plug-in's GUI thread, changes programs and
// reads the chunk. Once the calls stop and the plug-in has settled, the gain it plays must be
// the one getParameter reports, and a fresh instance given the reported program and value, or
// the chunk, must play the same.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

using consistency_host = tl_test::QuietHost<48000, 64>;
constexpr float kInput = 0.5f;

struct gain_plugin {
    consistency_host host;
    HostedVstPlugin plugin{&host};
    std::vector<float> in[2], out[2];
    float* ins[2];
    float* outs[2];

    explicit gain_plugin(const fs::path& file) {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(consistency_host::kBlock, kInput);
            out[c].assign(consistency_host::kBlock, 0.0f);
            ins[c] = in[c].data();
            outs[c] = out[c].data();
        }
        loaded = plugin.Load(platform::utf8_to_utf16(file.string())) == 0;
        if (!loaded) return;
        plugin.SetSampleRate(static_cast<float>(consistency_host::kRate));
        plugin.SetBlockSize(consistency_host::kBlock);
    }
    ~gain_plugin() {
        if (!loaded) return;
        plugin.Suspend();
        plugin.Unload();
    }
    void Block() { plugin.ProcessReplacing(ins, outs, consistency_host::kBlock); }
    // The gain the last block played (output over input, both channels alike).
    float PlayedGain() const { return out[0][consistency_host::kBlock - 1] / kInput; }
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

fs::path BundleGain() {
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
    const fs::path file = BundleGain();
    ASSERT_FALSE(file.empty());
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        gain_plugin g(file);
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

        gain_plugin by_values(file);
        ASSERT_TRUE(by_values.loaded);
        by_values.plugin.SetProgram(program);
        by_values.plugin.SetParameter(0, reported);
        by_values.plugin.Resume();
        by_values.Settle();
        EXPECT_NEAR(by_values.PlayedGain(), g.PlayedGain(), 1e-5f);

        gain_plugin by_chunk(file);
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
    const fs::path file = BundleGain();
    ASSERT_FALSE(file.empty());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        gain_plugin g(file);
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
    const fs::path file = BundleGain();
    ASSERT_FALSE(file.empty());
    // Program values of the example: Unity 10, Half 5, Quiet 1, Mute 0 (of 10).
    const float gains[] = {1.0f, 0.5f, 0.1f, 0.0f};
    struct row {
        int audio_thread_program;
        int gui_thread_program;
    } rows[] = {{2, 0}, {3, 1}, {1, 3}};
    for (const row& r : rows) {
        SCOPED_TRACE("audio thread " + std::to_string(r.audio_thread_program) + ", then GUI thread " +
                     std::to_string(r.gui_thread_program));
        gain_plugin g(file);
        ASSERT_TRUE(g.loaded);
        g.plugin.Resume();
        g.Settle();
        std::thread audio([&] { g.plugin.SetProgram(r.audio_thread_program); });
        audio.join();
        g.plugin.SetProgram(r.gui_thread_program);
        g.Settle();
        EXPECT_EQ(g.plugin.GetProgram(), r.gui_thread_program);
        EXPECT_NEAR(g.PlayedGain(), gains[r.gui_thread_program], 1e-5f);
        EXPECT_NEAR(g.plugin.GetParameter(0), gains[r.gui_thread_program], 1e-6f);
    }
}

}  // namespace

#endif
