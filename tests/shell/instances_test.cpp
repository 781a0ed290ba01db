// Many instances of the real plug-in in one process: an example project compiled by the
// project tool, bundled with tessaloom.so and loaded in process through HostedVstPlugin, as a
// host does. Several threads each load, resume, process, suspend and destroy instances at the
// same time while the plug-in's own idle timer runs; every block must come out right. Run
// under the sanitizer build, this is where leaks and races between instances show.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

// An owner with fixed audio settings and no transport; nothing here is called per block.
using QuietOwner = tl_test::QuietHost<48000, 128>;

// One running instance with its buffers.
struct Instance {
    QuietOwner owner;
    HostedVstPlugin plugin{&owner};
    std::vector<std::vector<float>> ins, outs;
    std::vector<float*> in_ptrs, out_ptrs;

    bool Start(const std::u16string& path, float rate) {
        if (plugin.Load(path) != 0) return false;
        plugin.SetSampleRate(rate);
        plugin.SetBlockSize(QuietOwner::kBlock);
        plugin.Resume();
        ins.assign(static_cast<size_t>(std::max(plugin.GetNumInputs(), 1)),
                   std::vector<float>(QuietOwner::kBlock));
        outs.assign(static_cast<size_t>(std::max(plugin.GetNumOutputs(), 1)),
                    std::vector<float>(QuietOwner::kBlock, 9.0f));
        for (auto& b : ins) in_ptrs.push_back(b.data());
        for (auto& b : outs) out_ptrs.push_back(b.data());
        return true;
    }

    // Feeds a tone starting at sample `start`; true when the first output is its exact
    // negation.
    bool ProcessBlock(int64_t start) {
        for (int i = 0; i < QuietOwner::kBlock; ++i)
            ins[0][static_cast<size_t>(i)] =
                0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(start + i)));
        plugin.ProcessReplacing(in_ptrs.data(), out_ptrs.data(), QuietOwner::kBlock);
        for (int i = 0; i < QuietOwner::kBlock; ++i)
            if (outs[0][static_cast<size_t>(i)] != -ins[0][static_cast<size_t>(i)]) return false;
        return true;
    }

    void Stop() {
        plugin.Suspend();
        plugin.Unload();
    }
};

class RealPluginInstances : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::set_message_box_echo(false);
        dir_ = fs::path(tl_test::ProcessTempDir()) / "instances";
        fs::create_directories(dir_);
        const fs::path project = dir_ / "invert.tlp";
        plugin_ = dir_ / "TLInvert.so";
        ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, TL_EXAMPLES_DIR "/effect-invert.json", project),
                  0);
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin_, TL_RUNTIME_SO), 0);
    }
    static void TearDownTestSuite() {
        fs::remove_all(dir_);
        platform::set_message_box_echo(true);
    }
    static std::u16string PluginPath() { return platform::utf8_to_utf16(plugin_.string()); }

    static fs::path dir_;
    static fs::path plugin_;
};
fs::path RealPluginInstances::dir_;
fs::path RealPluginInstances::plugin_;

TEST_F(RealPluginInstances, HundredInstancesOnSeveralThreadsLoadRunAndGoAway) {
    // 4 threads x 25 rounds x (2 instances alive at once, the second started while the
    // first already runs) = 200 instances, at most 8 alive at any moment.
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    constexpr int kBlocks = 6;
    std::atomic<int> load_failures{0}, wrong_blocks{0}, instances{0};
    const std::u16string path = PluginPath();

    auto worker = [&](int thread_index) {
        for (int round = 0; round < kRounds; ++round) {
            // Different rates per thread: the graph is rebuilt per instance at its own rate.
            const float rate = thread_index % 2 == 0 ? 44100.0f : 96000.0f;
            auto first = std::make_unique<Instance>();
            if (!first->Start(path, rate)) {
                ++load_failures;
                continue;
            }
            ++instances;
            int64_t clock = 0;
            if (!first->ProcessBlock(clock)) ++wrong_blocks;
            auto second = std::make_unique<Instance>();
            const bool second_started = second->Start(path, rate);
            if (!second_started) ++load_failures;
            if (second_started) ++instances;
            for (int b = 1; b < kBlocks; ++b) {
                clock += QuietOwner::kBlock;
                if (!first->ProcessBlock(clock)) ++wrong_blocks;
                if (second_started && !second->ProcessBlock(clock)) ++wrong_blocks;
            }
            // Destroyed in the order they were made on odd rounds, the other way on even.
            if (round % 2 == 0) {
                first->Stop();
                first.reset();
            }
            if (second_started) second->Stop();
            second.reset();
            if (first) first->Stop();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(load_failures.load(), 0);
    EXPECT_EQ(wrong_blocks.load(), 0);
    EXPECT_EQ(instances.load(), kThreads * kRounds * 2);
}

TEST_F(RealPluginInstances, AnInstanceSurvivesOthersComingAndGoingAroundIt) {
    // One long-lived instance keeps processing while short-lived ones are made and destroyed
    // on another thread: their start-up and teardown must not disturb its audio.
    Instance steady;
    ASSERT_TRUE(steady.Start(PluginPath(), 48000.0f));
    std::atomic<bool> done{false};
    std::atomic<int> load_failures{0};
    std::thread churn([&] {
        for (int i = 0; i < 20; ++i) {
            Instance brief;
            if (!brief.Start(PluginPath(), 48000.0f)) {
                ++load_failures;
                continue;
            }
            brief.ProcessBlock(0);
            brief.Stop();
        }
        done = true;
    });
    int wrong = 0;
    int64_t clock = 0;
    do {
        if (!steady.ProcessBlock(clock)) ++wrong;
        clock += QuietOwner::kBlock;
    } while (!done);
    churn.join();
    steady.Stop();
    EXPECT_EQ(load_failures.load(), 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(clock, 0);
}

}  // namespace

#endif
