// The wave player example: examples/wave-loop.wav is made by our own code (this file checks
// the committed copy; TL_UPDATE_EXAMPLES=1 rewrites it), examples/wave-player.json carries it
// inside the project; bundled and rendered through the command-line host, the embedded file
// plays from the first sample, sustains on its loop, is filtered, and the recorder's file
// holds the same samples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "modules/signal/wave_file_writer.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 11025;                     // 0.25 s
constexpr uint32_t kLoopStart = 4410, kLoopEnd = 8820;  // ten whole periods of 441 Hz

int16_t Tone(uint32_t i) {
    return static_cast<int16_t>(std::lrint(16384.0 * std::sin(2.0 * std::numbers::pi * 441.0 * i / kRate)));
}

// 16-bit mono, with a "smpl" chunk holding the sustain loop.
std::vector<uint8_t> MakeLoopWav() {
    const uint32_t data = kFrames * 2;
    std::vector<uint8_t> b(wave_file_writer::kHeaderBytes + data);
    wave_file_writer::MakeHeader(b.data(), 1, 1, kRate, 16, data);
    for (uint32_t i = 0; i < kFrames; ++i) {
        const auto v = static_cast<uint16_t>(Tone(i));
        b[44 + 2 * i] = static_cast<uint8_t>(v);
        b[45 + 2 * i] = static_cast<uint8_t>(v >> 8);
    }
    std::vector<uint8_t> smpl(68, 0);
    std::memcpy(smpl.data(), "smpl", 4);
    auto put = [&](std::size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) smpl[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(4, 60);
    put(8 + 28, 1);
    put(8 + 44, kLoopStart);
    put(8 + 48, kLoopEnd);
    b.insert(b.end(), smpl.begin(), smpl.end());
    const auto riff = static_cast<uint32_t>(b.size() - 8);
    for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(riff >> (8 * k));
    return b;
}

// The frame that output sample j plays (frame 1 at the first sample; the loop repeats).
uint32_t FrameAt(uint64_t j) {
    uint64_t f = j + 1;
    if (f >= kLoopEnd) f = kLoopStart + (f - kLoopStart) % (kLoopEnd - kLoopStart);
    return static_cast<uint32_t>(f);
}

TEST(WaveExample, TheCommittedSampleIsTheOneOurCodeMakes) {
    const fs::path path = fs::path(TL_EXAMPLES_DIR) / "wave-loop.wav";
    const std::vector<uint8_t> made = MakeLoopWav();
    if (std::getenv("TL_UPDATE_EXAMPLES") != nullptr) tl_test::WriteFileBytes(path, made);
    EXPECT_EQ(tl_test::ReadFileBytes(path), made);
}

TEST(WaveExample, EmbeddedSamplePlaysSustainsAndIsRecorded) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "wave-example";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string example = std::string(TL_EXAMPLES_DIR) + "/wave-player.json";
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, example, dir / "wave.tlp"), 0);
    const fs::path plugin = dir / "wave.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "wave.tlp", plugin, TL_RUNTIME_SO), 0);
    const fs::path out = dir / "out.wav";
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --out " +
                                  out.string() + " --seconds 1 --rate 44100"),
              0);
    // Player at half scale, then the level stage at half: a quarter of the stored samples,
    // through a one-pole low-pass at 440 Hz (y += (x - y)(1 - a), a = e^(-2 pi f / rate); the
    // filter reads its pole from an interpolated table, hence the tolerance).
    const std::vector<float> left = tl_test::ReadFloatWavChannel(out, 0, 2);
    ASSERT_GE(left.size(), kRate);
    const double pole = std::exp(-2.0 * std::numbers::pi * 440.0 / kRate);
    double y = 0.0, in_sq = 0.0, out_sq = 0.0;
    for (uint64_t j = 0; j < kRate; ++j) {
        const double x = 0.25 * Tone(FrameAt(j)) / 32768.0;
        y = x + pole * (y - x);
        ASSERT_NEAR(left[j], y, 2e-4) << "sample " << j;
        if (j >= kRate / 2) {
            in_sq += x * x;
            out_sq += static_cast<double>(left[j]) * left[j];
        }
    }
    // A 441 Hz tone through a 440 Hz one-pole low-pass loses close to 3 dB.
    EXPECT_NEAR(std::sqrt(out_sq / in_sq), 0.71, 0.05);

    // The recorder wrote the same samples into the plug-in's folder when the host stopped it.
    const fs::path recorded = dir / "wave" / "wave-player-out.wav";
    ASSERT_TRUE(fs::exists(recorded));
    const std::vector<float> rec = tl_test::ReadFloatWavChannel(recorded, 0, 1);
    ASSERT_GE(rec.size(), kRate);
    for (uint64_t j = 0; j < kRate; ++j) ASSERT_EQ(rec[j], left[j]) << "sample " << j;
}

}  // namespace

#endif
