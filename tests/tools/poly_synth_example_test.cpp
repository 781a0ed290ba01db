// The polyphonic synth example, bundled and played through the command-line host: every note
// of a chord sounds at its pitch while it is held and not after, eight held notes all sound, a
// later note takes a voice, the voices fall silent after their release, the host parameters
// and programs reach the sound, and a MIDI program change selects a program.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "platform/vst2/VstEvents.h"
#include "support/QuietHost.h"
#include "support/Spectrum.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

constexpr double kRate = 44100.0;

double KeyHz(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

double Cents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

std::vector<float> Slice(const std::vector<float>& x, double from, double to) {
    const auto a = static_cast<std::size_t>(from * kRate), b = static_cast<std::size_t>(to * kRate);
    return {x.begin() + static_cast<std::ptrdiff_t>(std::min(a, x.size())),
            x.begin() + static_cast<std::ptrdiff_t>(std::min(b, x.size()))};
}

double Rms(const std::vector<float>& x) {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

class PolySynthExample : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(tl_test::ProcessTempDir()) / "poly-synth-example";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const fs::path project = dir_ / "poly.tlp";
        ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, fs::path(TL_EXAMPLES_DIR) / "poly-synth.json", project), 0);
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, project, dir_ / "poly.so", TL_RUNTIME_SO), 0);
    }

    // Renders `notes` (the host tool's KEY:START:LENGTH:VELOCITY list) with extra options and
    // answers the left channel.
    static std::vector<float> Render(const std::string& name, const std::string& notes, const std::string& options = "") {
        const fs::path out = dir_ / (name + ".wav");
        EXPECT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + (dir_ / "poly.so").string() + " --out " +
                                      out.string() + " --rate 44100 --notes " + notes + " " + options),
                  0);
        return tl_test::ReadFloatWavChannel(out, 0, 2);
    }

    static inline fs::path dir_;
};

constexpr const char* kChordThenA = "60:0:1:100,64:0:1:100,67:0:1:100,69:1.5:0.5:100";

TEST_F(PolySynthExample, EachNoteSoundsAtItsPitchAndTimeAndTheVoicesFallSilent) {
    const std::vector<float> left = Render("chord", kChordThenA);
    ASSERT_GE(left.size(), static_cast<std::size_t>(3.0 * kRate));  // one second after the last note

    // While the chord is held: C4, E4 and G4 each within 2 cents, no A4.
    const std::vector<float> chord = Slice(left, 0.3, 0.9);
    for (int key : {60, 64, 67}) {
        SCOPED_TRACE(key);
        const double hz = spectrum::PeakFrequency(chord, KeyHz(key) * 0.98, KeyHz(key) * 1.02, kRate);
        EXPECT_NEAR(Cents(hz, KeyHz(key)), 0.0, 2.0);
    }
    const auto window = spectrum::BlackmanHarris(chord.size());
    const double c4 = spectrum::MagnitudeAt(chord, window, KeyHz(60), kRate);
    EXPECT_LT(spectrum::MagnitudeAt(chord, window, KeyHz(69), kRate), c4 * 0.01);

    // The chord's release ends before the next note: silence between (below -120 dB; a
    // settled filter may hold a last tiny value until its next settle check).
    for (float v : Slice(left, 1.2, 1.5)) ASSERT_LT(std::fabs(v), 1e-6f);

    // A4 alone, on a voice the chord gave back.
    const std::vector<float> a4 = Slice(left, 1.6, 1.95);
    EXPECT_NEAR(Cents(spectrum::PeakFrequency(a4, 430.0, 450.0, kRate), 440.0), 0.0, 2.0);
    const auto a4_window = spectrum::BlackmanHarris(a4.size());
    const double a = spectrum::MagnitudeAt(a4, a4_window, 440.0, kRate);
    EXPECT_LT(spectrum::MagnitudeAt(a4, a4_window, KeyHz(60), kRate), a * 0.01);

    // Every voice has finished its release: silence again.
    for (float v : Slice(left, 2.3, 3.0)) ASSERT_LT(std::fabs(v), 1e-6f);
}

// The example says eight voices: eight keys held together (a cluster within one octave, so no
// key is an overtone of another) all sound while they are held.
TEST_F(PolySynthExample, EightHeldNotesAllSound) {
    const std::vector<int> keys = {60, 61, 62, 63, 64, 65, 66, 67};
    std::string notes;
    for (int key : keys) notes += (notes.empty() ? "" : ",") + std::to_string(key) + ":0:1:100";
    const std::vector<float> held = Slice(Render("eight", notes), 0.3, 0.9);
    const auto window = spectrum::BlackmanHarris(held.size());
    std::vector<double> level;
    for (int key : keys) level.push_back(spectrum::MagnitudeAt(held, window, KeyHz(key), kRate));
    const double loudest = *std::max_element(level.begin(), level.end());
    ASSERT_GT(loudest, 0.0);
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_GT(level[i], loudest * 0.3) << "key " << keys[i] << " is silent";
}

// Parameter 2 is the volume (a level stage, linear in its slider); parameter 0 the cutoff;
// program 2 ("Pluck") has a shorter release than program 0 ("Bright").
TEST_F(PolySynthExample, HostParametersAndProgramsChangeTheSound) {
    const std::string note = "57:0:0.5:100";
    const std::vector<float> full = Render("full", note);
    const std::vector<float> half = Render("half", note, "--param 2=0.5");
    const double full_rms = Rms(Slice(full, 0.1, 0.45));
    ASSERT_GT(full_rms, 0.01);
    EXPECT_NEAR(Rms(Slice(half, 0.1, 0.45)) / full_rms, 0.5, 0.01);

    // The lowest cutoff leaves the fundamental and takes the overtones.
    const std::vector<float> dark = Render("dark", note, "--param 0=0");
    const std::vector<float> a = Slice(full, 0.1, 0.45), b = Slice(dark, 0.1, 0.45);
    const auto window = spectrum::BlackmanHarris(a.size());
    const double bright_ratio = spectrum::MagnitudeAt(a, window, 8 * 220.0, kRate) / spectrum::MagnitudeAt(a, window, 220.0, kRate);
    const double dark_ratio = spectrum::MagnitudeAt(b, window, 8 * 220.0, kRate) / spectrum::MagnitudeAt(b, window, 220.0, kRate);
    EXPECT_LT(dark_ratio, bright_ratio * 0.25);

    // After the note ends, the plucked program is silent sooner than the bright one.
    auto last_sound = [](const std::vector<float>& x) {
        std::size_t i = x.size();
        while (i > 0 && std::fabs(x[i - 1]) < 1e-6f) --i;
        return static_cast<double>(i) / kRate;
    };
    const std::vector<float> pluck = Render("pluck", note, "--program 2");
    EXPECT_GT(last_sound(pluck), 0.5);
    EXPECT_LT(last_sound(pluck), last_sound(full));
}

// A keyboard's program buttons select the example's programs: a MIDI program change on the
// host's MIDI input selects the program it names, as the host's own program change does.
TEST_F(PolySynthExample, AMidiProgramChangeSelectsTheProgram) {
    using host_type = tl_test::QuietHost<44100, 64>;
    host_type host;
    HostedVstPlugin plugin(&host);
    ASSERT_EQ(plugin.Load(platform::utf8_to_utf16((dir_ / "poly.so").string())), 0);
    plugin.SetSampleRate(static_cast<float>(host_type::kRate));
    plugin.SetBlockSize(host_type::kBlock);
    plugin.Resume();
    std::vector<float> silence(host_type::kBlock, 0.0f), left(host_type::kBlock), right(host_type::kBlock);
    float* ins[2] = {silence.data(), silence.data()};
    float* outs[2] = {left.data(), right.data()};
    const auto blocks = [&](int count) {
        for (int b = 0; b < count; ++b) plugin.ProcessReplacing(ins, outs, host_type::kBlock);
    };
    blocks(20);
    ASSERT_EQ(plugin.GetProgram(), 0);
    for (int program : {2, 1}) {
        SCOPED_TRACE("program " + std::to_string(program));
        VstMidiEvent midi{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        midi.midiData[0] = static_cast<char>(0xC0);
        midi.midiData[1] = static_cast<char>(program);
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&midi);
        plugin.ProcessEvents(&events);
        // Blocks with pauses, so that the plug-in's idle timer passes the change on.
        for (int round = 0; round < 4; ++round) {
            blocks(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        EXPECT_EQ(plugin.GetProgram(), program);
    }
    plugin.Suspend();
    plugin.Unload();
}

}  // namespace

#endif
