// The example gain effect as a host sees it: examples/effect-gain.json compiled by the project
// tool, bundled with the real runtime, then driven through the command-line host (info,
// render with host parameters and programs, state chunks out and in) and loaded in process
// (a host thread setting the gain while audio runs; the state chunk of one instance restored
// into a fresh one).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "hosting/VST_HostApp.h"
#include "platform/Text.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr float kAmplitude = 0.5f;
// The gain slider moves smoothly (about 30 ms) when the host changes it while audio runs.
constexpr size_t kSettled = kRate / 10;

using tl_test::ReadFileBytes;
using tl_test::RunCommand;

// A stereo 32-bit float WAV holding the same tone on both channels.
void WriteStereoTone(const fs::path& path, size_t frames) {
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const float v = kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(i) / kRate));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    tl_test::WriteFloatWav(path, samples, 2, kRate);
}

// The largest difference between the output and the input scaled by `gain`, from `from` on.
float WorstError(const std::vector<float>& out, float gain, size_t from) {
    float worst = 0.0f;
    for (size_t i = from; i < out.size(); ++i) {
        const float in = kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(i) / kRate));
        worst = std::max(worst, std::fabs(out[i] - gain * in));
    }
    return worst;
}

class GainChain : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(tl_test::ProcessTempDir()) / "gain-chain";
        fs::create_directories(dir_);
        const std::string example = std::string(TL_EXAMPLES_DIR) + "/effect-gain.json";
        ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, example, dir_ / "gain.tlp"), 0);
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir_ / "gain.tlp", Plugin(), TL_RUNTIME_SO), 0);
        WriteStereoTone(dir_ / "tone.wav", kRate / 4);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string Plugin() { return (dir_ / "gain.so").string(); }
    // Renders the tone with extra host options; answers the tool's exit code.
    static int Render(const std::string& options, const fs::path& out) {
        return RunCommand(std::string(TL_HOST_TOOL) + " render " + Plugin() + " --in " +
                          (dir_ / "tone.wav").string() + " --out " + out.string() + " " + options);
    }

    static fs::path dir_;
};
fs::path GainChain::dir_;

TEST_F(GainChain, InfoListsTheGainParameterAndThePrograms) {
    const fs::path report = dir_ / "info.json";
    ASSERT_EQ(RunCommand(std::string(TL_HOST_TOOL) + " info " + Plugin(), report), 0);
    std::ifstream in(report);
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["name"], "TL Gain");
    EXPECT_EQ(j["uniqueIdText"], "TLga");
    EXPECT_EQ(j["inputs"], 2);
    EXPECT_EQ(j["outputs"], 2);
    EXPECT_EQ(j["flags"]["chunks"], true);
    EXPECT_EQ(j["flags"]["synth"], false);
    ASSERT_EQ(j["parameters"].size(), 1u);
    EXPECT_EQ(j["parameters"][0]["name"], "Gain");
    EXPECT_EQ(j["parameters"][0]["automatable"], true);
    EXPECT_FLOAT_EQ(j["parameters"][0]["value"].get<float>(), 1.0f);  // 10 V of 0..10
    const std::array<const char*, 4> names{"Unity", "Half", "Quiet", "Mute"};
    ASSERT_EQ(j["programs"].size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(j["programs"][i]["name"], names[i]) << i;
}

// Each row: host options, and the gain they must give both channels.
struct level_case {
    const char* options;
    float gain;
};

TEST_F(GainChain, HostParametersAndProgramsSetTheLevel) {
    const level_case cases[] = {
        {"", 1.0f},
        {"--param 0=0.5", 0.5f},
        {"--param 0=0.25", 0.25f},
        {"--param 0=0", 0.0f},
        {"--program 1", 0.5f},
        {"--program 2", 0.1f},
        {"--program 3", 0.0f},
        {"--program 3 --param 0=0.75", 0.75f},  // the host value after the program wins
        {"--param 0=0.5 --block 100", 0.5f},
    };
    int n = 0;
    for (const level_case& c : cases) {
        const fs::path out = dir_ / ("level-" + std::to_string(n++) + ".wav");
        ASSERT_EQ(Render(c.options, out), 0) << c.options;
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float> got = tl_test::ReadFloatWavChannel(out, ch, 2);
            ASSERT_GE(got.size(), kRate / 4) << c.options;
            // Values the graph starts with apply at once, from the first sample.
            EXPECT_LT(WorstError(got, c.gain, 0), 1e-5f) << c.options << " channel " << ch;
        }
    }
}

TEST_F(GainChain, ChunkOutThenInRestoresTheStateAndIsStable) {
    const fs::path first = dir_ / "first.chunk";
    const fs::path second = dir_ / "second.chunk";
    ASSERT_EQ(Render("--param 0=0.3 --chunk-out " + first.string(), dir_ / "chunk-a.wav"), 0);
    // A fresh instance takes the chunk (program 0 holds the host's value), renders with it and
    // gives the same bytes back.
    ASSERT_EQ(
        Render("--chunk-in " + first.string() + " --chunk-out " + second.string(), dir_ / "chunk-b.wav"), 0);
    const std::vector<uint8_t> a = ReadFileBytes(first);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, ReadFileBytes(second));
    EXPECT_LT(WorstError(tl_test::ReadFloatWavChannel(dir_ / "chunk-b.wav", 0, 2), 0.3f, 0), 1e-5f);

    // A damaged chunk changes nothing, and the tool says the plug-in refused it (exit 6, no
    // file written).
    const fs::path bad = dir_ / "bad.chunk";
    std::vector<uint8_t> cut(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(a.size() / 2));
    tl_test::WriteFileBytes(bad, cut);
    const int refused = Render("--chunk-in " + bad.string(), dir_ / "chunk-bad.wav");
    ASSERT_TRUE(WIFEXITED(refused));
    EXPECT_EQ(WEXITSTATUS(refused), 6);
    EXPECT_FALSE(fs::exists(dir_ / "chunk-bad.wav"));
}

// ---- In process ----

// Loads the plug-in in process at the tone's rate; counts the automation it is sent.
using counting_host = tl_test::QuietHost<static_cast<int>(kRate), 256>;

// A loaded instance running a constant 0.5 on both inputs.
struct running_gain {
    counting_host host;
    HostedVstPlugin plugin{&host};
    std::array<std::vector<float>, 2> in{std::vector<float>(counting_host::kBlock, 0.5f),
                                         std::vector<float>(counting_host::kBlock, 0.5f)};
    std::array<std::vector<float>, 2> out{std::vector<float>(counting_host::kBlock),
                                          std::vector<float>(counting_host::kBlock)};

    bool Load(const std::string& path) {
        if (plugin.Load(platform::utf8_to_utf16(path)) != 0) return false;
        plugin.SetSampleRate(static_cast<float>(kRate));
        plugin.SetBlockSize(counting_host::kBlock);
        return true;
    }
    void Start() { plugin.Resume(); }
    // One block; answers the last sample of the left output.
    float Block() {
        float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        plugin.ProcessReplacing(ins, outs, counting_host::kBlock);
        return out[0].back();
    }
};

TEST_F(GainChain, HostThreadValueReachesTheModuleAtTheNextBlockWithoutAnEcho) {
    running_gain g;
    ASSERT_TRUE(g.Load(Plugin()));
    g.Start();
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(g.Block(), 0.5f);

    std::thread host_thread([&] { g.plugin.SetParameter(0, 0.2f); });
    host_thread.join();
    // Nothing reaches the audio side before its next block starts...
    const float first = g.Block();
    EXPECT_LT(first, 0.5f) << "the value must arrive in the first block after it was set";
    // ...and the slider then settles on the new level.
    for (size_t done = counting_host::kBlock; done < kSettled; done += counting_host::kBlock) g.Block();
    EXPECT_NEAR(g.Block(), 0.1f, 1e-5f);
    EXPECT_NEAR(g.out[1].back(), 0.1f, 1e-5f);

    // The audio side tells the panel side of the new value on the idle timer; the host,
    // which set it, is not told back.
    // Poll rather than sleep a fixed time: a loaded machine may run the timer late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g.plugin.GetParameterDisplay(0) != u"2.00" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a wrong echo to show
    EXPECT_FLOAT_EQ(g.plugin.GetParameter(0), 0.2f);
    EXPECT_EQ(g.plugin.GetParameterDisplay(0), u"2.00");
    EXPECT_EQ(g.host.automations.load(), 0);
    g.plugin.Suspend();
    g.plugin.Unload();
}

TEST_F(GainChain, ChunkRestoresEveryProgramNameAndValueInAFreshInstance) {
    std::vector<uint8_t> saved;
    std::array<float, 4> values{0.9f, 0.35f, 0.6f, 0.05f};
    {
        running_gain a;
        ASSERT_TRUE(a.Load(Plugin()));
        ASSERT_EQ(a.plugin.GetNumPrograms(), 4);
        for (int p = 0; p < 4; ++p) {
            a.plugin.SetProgram(p);
            a.plugin.SetParameter(0, values[static_cast<size_t>(p)]);
            a.plugin.SetProgramName(u"Edited " + platform::utf8_to_utf16(std::to_string(p)));
        }
        a.plugin.SetProgram(2);
        void* data = nullptr;
        const int size = a.plugin.GetChunk(&data, false);
        ASSERT_GT(size, 0);
        saved.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        a.plugin.Unload();
    }
    running_gain b;
    ASSERT_TRUE(b.Load(Plugin()));
    b.plugin.SetChunk(saved.data(), static_cast<int>(saved.size()), false);
    void* again = nullptr;
    const int size = b.plugin.GetChunk(&again, false);
    ASSERT_EQ(static_cast<size_t>(size), saved.size());
    EXPECT_EQ(std::memcmp(again, saved.data(), saved.size()), 0);
    for (int p = 0; p < 4; ++p) {
        b.plugin.SetProgram(p);
        EXPECT_NEAR(b.plugin.GetParameter(0), values[static_cast<size_t>(p)], 1e-6f) << p;
        char name[100] = {};
        b.plugin.GetCurrentProgramName(name);
        EXPECT_EQ(std::string(name), "Edited " + std::to_string(p));
    }
    // The restored program plays.
    b.plugin.SetProgram(1);
    b.Start();
    EXPECT_NEAR(b.Block(), 0.5f * 0.35f, 1e-5f);
    b.plugin.Suspend();
    b.plugin.Unload();
}

}  // namespace

#endif
