// The General MIDI player example: examples/gm-player.json compiled by the project tool with
// Debian's GM bank embedded, bundled with the real runtime and played by the command-line
// host's MIDI. Middle C sounds at 261.63 Hz, and at the pitch FluidSynth renders for the same
// note from the same bank when fluidsynth is installed (pitch only: FluidSynth applies its own
// modulators, filter and envelopes, so levels differ).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Spectrum.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr double kRate = 44100.0;

double Cents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

// The strongest peak near middle C in 16384 samples from 0.2 s on.
double MiddleCPeak(const std::vector<float>& s) {
    const auto from = static_cast<std::size_t>(0.2 * kRate);
    if (s.size() < from + 16384) return 0.0;
    return spectrum::PeakFrequency(std::vector<float>(s.begin() + from, s.begin() + from + 16384), 200, 330, kRate);
}

// A format-0 Standard MIDI File: note 60 on channel 1 from 0.1 s for 1.5 s (500 ticks a
// quarter at 120 bpm: one tick a millisecond).
std::vector<uint8_t> MiddleCFile() {
    std::vector<uint8_t> track = {0x00, 0xC0, 0x00,                    // program 1
                                  0x64, 0x90, 60, 100,                 // at 100 ticks
                                  0x8B, 0x5C, 0x80, 60, 0,             // 1500 ticks later
                                  0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xF4, 'M', 'T', 'r', 'k', 0, 0, 0,
                              static_cast<uint8_t>(track.size())};
    f.insert(f.end(), track.begin(), track.end());
    return f;
}

TEST(GmPlayerExample, MiddleCIsInTuneAndAgreesWithFluidSynth) {
    if (!fs::exists(kBank)) GTEST_SKIP() << kBank << " is not installed (Debian timgm6mb-soundfont)";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "gm-player";
    fs::create_directories(dir);
    const std::string example = std::string(TL_EXAMPLES_DIR) + "/gm-player.json";
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, example, dir / "gm.tlp"), 0);
    const std::string plugin = (dir / "gm.so").string();
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "gm.tlp", plugin, TL_RUNTIME_SO), 0);
    const fs::path out = dir / "gm.wav";
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin +
                                  " --rate 44100 --seconds 2 --notes 60:0.1:1.5:100 --out " + out.string()),
              0);
    const double ours = MiddleCPeak(tl_test::ReadFloatWavChannel(out, 0, 2));
    EXPECT_NEAR(Cents(ours, 261.6256), 0.0, 2.0) << ours;

    if (tl_test::RunCommand("command -v fluidsynth >/dev/null 2>&1") != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "fluidsynth is not installed: the comparison is skipped";
    }
    const fs::path mid = dir / "c.mid";
    tl_test::WriteFileBytes(mid, MiddleCFile());
    const fs::path theirs_wav = dir / "fluid.wav";
    ASSERT_EQ(tl_test::RunCommand("fluidsynth -ni -q -O float -T wav -r 44100 -F " + theirs_wav.string() + " " +
                                  kBank + " " + mid.string() + " >/dev/null 2>&1"),
              0);
    const double theirs = MiddleCPeak(tl_test::ReadFloatWavChannel(theirs_wav, 0, 2));
    EXPECT_NEAR(Cents(ours, theirs), 0.0, 2.0) << ours << " Hz against FluidSynth's " << theirs << " Hz";
    fs::remove_all(dir);
}

}  // namespace

#endif
