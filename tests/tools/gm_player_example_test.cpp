// The General MIDI player example: examples/gm-player.json compiled by the project tool with
// Debian's GM bank and examples/gm-song.mid embedded (the song is made here: this file checks
// the committed copy; TL_UPDATE_EXAMPLES=1 rewrites it), bundled with the real runtime and
// rendered by the command-line host with no host MIDI, so the embedded "MIDI Player" plays.
// Each channel of the song sounds in its own stretch, at its pitch and through its own
// channel's container only; middle C sounds at 261.63 Hz, and at the pitch FluidSynth renders
// from the same file and bank when fluidsynth is installed (pitch only: FluidSynth applies its
// own modulators, filter and envelopes, so levels differ).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/AddressSanitizer.h"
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
constexpr double kSeconds = 4.0;

// The song's notes, in milliseconds (MIDI channel 0-15).
struct note {
    uint8_t channel, key;
    uint32_t on_ms, off_ms;
};
const note kNotes[] = {
    {0, 60, 100, 1600},   // middle C, piano
    {1, 79, 1800, 2600},  // G5, flute
    {9, 36, 2800, 2900},  // kick
    {9, 38, 3100, 3200},  // snare
    {9, 42, 3400, 3500},  // closed hi-hat
};

// A format-0 file at 500 ticks a quarter and the default 120 bpm: one tick a millisecond. The
// programs at time 0 are the ones the example's containers give their players.
std::vector<uint8_t> MakeSong() {
    struct timed {
        uint32_t ms;
        std::vector<uint8_t> message;
    };
    std::vector<timed> events = {{0, {0xC0, 0}}, {0, {0xC1, 73}}, {0, {0xC9, 0}}};
    for (const note& n : kNotes) {
        events.push_back({n.on_ms, {static_cast<uint8_t>(0x90 | n.channel), n.key, 100}});
        events.push_back({n.off_ms, {static_cast<uint8_t>(0x80 | n.channel), n.key, 0}});
    }
    std::stable_sort(events.begin(), events.end(), [](const timed& a, const timed& b) { return a.ms < b.ms; });
    std::vector<uint8_t> track;
    uint32_t last = 0;
    for (const timed& e : events) {
        uint32_t delta = e.ms - last;
        last = e.ms;
        uint8_t groups[4];
        int32_t n = 0;
        do {
            groups[n++] = static_cast<uint8_t>(delta & 0x7F);
            delta >>= 7;
        } while (delta != 0);
        while (n > 0) {
            --n;
            track.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
        }
        track.insert(track.end(), e.message.begin(), e.message.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xF4, 'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(track.size() >> shift));
    f.insert(f.end(), track.begin(), track.end());
    return f;
}

double Cents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

std::vector<float> Slice(const std::vector<float>& s, double from_ms, double to_ms) {
    const auto a = std::min(s.size(), static_cast<std::size_t>(from_ms * kRate / 1000.0));
    const auto b = std::min(s.size(), static_cast<std::size_t>(to_ms * kRate / 1000.0));
    return std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(a), s.begin() + static_cast<std::ptrdiff_t>(b));
}

double Peak(const std::vector<float>& s) {
    double p = 0.0;
    for (float x : s) p = std::max(p, std::fabs(static_cast<double>(x)));
    return p;
}

// The strongest peak near middle C in 16384 samples from 0.2 s on.
double MiddleCPeak(const std::vector<float>& s) {
    const auto from = static_cast<std::size_t>(0.2 * kRate);
    if (s.size() < from + 16384) return 0.0;
    return spectrum::PeakFrequency(std::vector<float>(s.begin() + from, s.begin() + from + 16384), 200, 330, kRate);
}

TEST(GmPlayerExample, TheCommittedSongIsTheOneOurCodeMakes) {
    const fs::path path = fs::path(TL_EXAMPLES_DIR) / "gm-song.mid";
    const std::vector<uint8_t> made = MakeSong();
    if (std::getenv("TL_UPDATE_EXAMPLES") != nullptr) tl_test::WriteFileBytes(path, made);
    EXPECT_EQ(tl_test::ReadFileBytes(path), made);
}

TEST(GmPlayerExample, EmbeddedSongSoundsOnEachChannelInTuneWithFluidSynth) {
    if (!fs::exists(kBank)) GTEST_SKIP() << kBank << " is not installed (Debian timgm6mb-soundfont)";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "gm-player";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string example = std::string(TL_EXAMPLES_DIR) + "/gm-player.json";
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, example, dir / "gm.tlp"), 0);
    const std::string plugin = (dir / "gm.so").string();
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "gm.tlp", plugin, TL_RUNTIME_SO), 0);
    const fs::path out = dir / "gm.wav";
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin +
                                  " --rate 44100 --seconds 4 --out " + out.string()),
              0);
    const std::vector<float> left = tl_test::ReadFloatWavChannel(out, 0, 2);
    ASSERT_GE(left.size(), static_cast<std::size_t>(kSeconds * kRate));

    // Nothing before the first note; each note of each channel sounds while it is held.
    EXPECT_EQ(Peak(Slice(left, 0, 99)), 0.0);
    for (const note& n : kNotes)
        EXPECT_GT(Peak(Slice(left, n.on_ms + 5, n.off_ms)), 0.01)
            << "channel " << n.channel + 1 << " key " << int{n.key};
    // Every note is played by its own channel's container alone: one voice of a full-scale
    // sample at full level peaks near 0.25 before the master level of 0.25, sixteen containers
    // playing it would reach 1.
    EXPECT_LT(Peak(left), 0.25);
    // Channel 2's flute at G5, after middle C has died away.
    EXPECT_NEAR(Cents(spectrum::PeakFrequency(Slice(left, 1900, 2600), 700, 880, kRate), 783.9909), 0.0, 5.0);
    // Channel 10 plays the drum kit: key 42 is a hi-hat's noise (over 10,000 zero crossings a
    // second), not the piano's F#2 at 92.5 Hz (under 1,000).
    const std::vector<float> hat = Slice(left, 3405, 3500);
    int32_t crossings = 0;
    for (std::size_t i = 1; i < hat.size(); ++i) crossings += (hat[i - 1] < 0.0f) != (hat[i] < 0.0f) ? 1 : 0;
    EXPECT_GT(crossings / 0.095, 5000.0);

    const double ours = MiddleCPeak(left);
    EXPECT_NEAR(Cents(ours, 261.6256), 0.0, 2.0) << ours;

    if (tl_test::RunCommand("command -v fluidsynth >/dev/null 2>&1") != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "fluidsynth is not installed: the comparison is skipped";
    }
    const fs::path theirs_wav = dir / "fluid.wav";
    ASSERT_EQ(tl_test::RunCommand("fluidsynth -ni -q -O float -T wav -r 44100 -F " + theirs_wav.string() + " " +
                                  kBank + " " + (fs::path(TL_EXAMPLES_DIR) / "gm-song.mid").string() +
                                  " >/dev/null 2>&1"),
              0);
    const double theirs = MiddleCPeak(tl_test::ReadFloatWavChannel(theirs_wav, 0, 2));
    EXPECT_NEAR(Cents(ours, theirs), 0.0, 2.0) << ours << " Hz against FluidSynth's " << theirs << " Hz";
    fs::remove_all(dir);
}

// A real General MIDI song (Debian's openttd-openmsx: 196 s, up to about 40 notes at once on
// all 16 channels) stays below full scale: the master level keeps the 16 players' sum down.
TEST(GmPlayerExample, ARealSongStaysBelowFullScale) {
    const fs::path song = "/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid";
#if defined(TL_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
    // The same samples as the release build, at several times the cost: the level is checked there.
    GTEST_SKIP() << "a 196 s song is rendered in release builds only";
#endif
    if (!fs::exists(kBank)) GTEST_SKIP() << kBank << " is not installed (Debian timgm6mb-soundfont)";
    if (!fs::exists(song)) GTEST_SKIP() << song << " is not installed (Debian openttd-openmsx)";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "gm-player-song";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The example with the song embedded in place of its own.
    std::vector<uint8_t> text = tl_test::ReadFileBytes(fs::path(TL_EXAMPLES_DIR) / "gm-player.json");
    std::string json(text.begin(), text.end());
    const std::string own = "\"path\": \"gm-song.mid\"";
    const std::size_t at = json.find(own);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, own.size(), "\"path\": \"" + song.string() + "\"");
    tl_test::WriteFileBytes(dir / "gm-song.json", std::vector<uint8_t>(json.begin(), json.end()));
    const std::string plugin = (dir / "gm.so").string();
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "gm-song.json", plugin, TL_RUNTIME_SO), 0);
    const fs::path out = dir / "song.wav";
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin + " --rate 44100 --seconds 200 --out " +
                                  out.string()),
              0);
    double peak = 0.0;
    for (int channel = 0; channel < 2; ++channel) peak = std::max(peak, Peak(tl_test::ReadFloatWavChannel(out, channel, 2)));
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(peak, 1.0);
    fs::remove_all(dir);
}

}  // namespace

#endif
