// Projects that host VST 2 plug-ins as modules, bundled with the real runtime and rendered by
// the command-line host: the pass-through test plug-in carried inside the project (written out
// beside the plug-in and found there by name), Debian's amsynth played by MIDI notes,
// ZamTube processing the project's input, and 3 Band EQ inside a polyphonic container, where
// every voice runs an instance of its own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Spectrum.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

namespace {

namespace fs = std::filesystem;

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

// Runs each project description through the bundle tool and the command-line host in separate
// processes, then judges the WAV file that comes out. The suite shares one scratch folder and one
// input tone, made before the first test and removed after the last. Each test hands Render a JSON
// text under its own name, reads the rendered channel back and compares it with the tone, with
// level limits or with expected pitches. Tests that need an installed plug-in skip themselves when
// its file is absent. The whole suite exists only in builds that define the runtime and both
// tools.
class HostedVstRender : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes running at the same time apart. The
    // no-vst-folder directory stays empty, to serve as a search path that holds no plug-in.
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("tl-hosted-vst-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "no-vst-folder");
        // Half a second at 48 kHz, 24000 samples of a 440 Hz sine peaking at 0.5. The phase is
        // computed in double and narrowed only at the end.
        std::vector<float> tone(48000 / 2);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
        tl_test::WriteFloatWav(dir_ / "tone.wav", tone, 1, 48000);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Bundles the description and renders it; `vst_path` is the user's VST folder list.
    // Other makers' plug-ins may leave memory behind at exit, which sanitizer builds would
    // report as ours: leak checks are for our own code (`foreign` false).
    static bool Render(const std::string& name, const std::string& json, const std::string& options,
                       const std::string& vst_path, bool foreign = false) {
        {
            // The inner scope closes the stream, so the description is fully on disk before the
            // bundle tool opens it. The description, plug-in and WAV all take their file names
            // from name, so two tests using the same one would overwrite each other's files.
            std::ofstream out(dir_ / (name + ".json"));
            out << json;
        }
        if (tl_test::RunBundle(TL_BUNDLE_TOOL, dir_ / (name + ".json"), dir_ / (name + ".so"), TL_RUNTIME_SO) != 0)
            return false;
        // The trailing space separates this assignment from VST_PATH. Both stand in front of the
        // tool's path in shell form, so they change the environment of this one command and not of
        // the test process.
        const std::string leaks = foreign ? "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 " : "";
        return tl_test::RunCommand(leaks + "VST_PATH=" + vst_path + " " + std::string(TL_HOST_TOOL) + " render " +
                                   (dir_ / (name + ".so")).string() + " --out " +
                                   (dir_ / (name + ".wav")).string() + " " + options) == 0;
    }
    // Covers the half-open range from..to, clipped to the samples present. A range wholly past the
    // end gives 0, which would satisfy an upper limit, so callers check the length first.
    static float Peak(const std::vector<float>& s, std::size_t from, std::size_t to) {
        float peak = 0.0f;
        for (std::size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::fabs(s[i]));
        return peak;
    }
    // Static because the suite-level functions are static and every test runs on a fixture object
    // of its own.
    static fs::path dir_;
};
fs::path HostedVstRender::dir_;

// Callers only ask whether the result is empty; the descriptions name the plug-in by its bare file
// name and leave finding it to VST_PATH.
std::string SystemPlugin(const char* file) {
    const std::string path = std::string("/usr/lib/vst/") + file;
    return fs::exists(path) ? path : std::string();
}

// The plug-in travels in the project: with no VST folder holding it, it is found among the
// files the project wrote out, and the project's input comes out unchanged.
TEST_F(HostedVstRender, EmbeddedPassThroughPluginPlaysTheInput) {
    const char* bin = std::getenv("TL_BINARY_DIR");
    const fs::path plugin = fs::path(bin != nullptr ? bin : ".") / "test-plugins" / "tl_test_passthru.so";
    // The description lists the plug-in by a bare relative path, so it is copied to the folder
    // where Render writes that description.
    fs::copy_file(plugin, dir_ / "tl_test_passthru.so", fs::copy_options::overwrite_existing);
    const std::string json = R"({ "settings": { "unique_id": "TLpe" },
      "embedded_files": [ { "name": "tl_test_passthru.so", "path": "tl_test_passthru.so" } ],
      "main": { "name": "Embedded", "inputs": ["Left"], "outputs": ["Left"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" } } ],
        "lines": [ { "from": "io:Left", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Left" } ] } })";
    ASSERT_TRUE(Render("embedded", json, "--in " + (dir_ / "tone.wav").string() + " --block 100",
                       (dir_ / "no-vst-folder").string()));
    // The carried file lands in a folder called after the plug-in, embedded for embedded.so.
    EXPECT_TRUE(fs::exists(dir_ / "embedded" / "tl_test_passthru.so"));
    const std::vector<float> in = tl_test::ReadFloatWavChannel(dir_ / "tone.wav", 0, 1);
    const std::vector<float> out = tl_test::ReadFloatWavChannel(dir_ / "embedded.wav", 0, 1);
    // The render may be longer than the input, but not shorter, since the loop below indexes out
    // by the input's length.
    ASSERT_GE(out.size(), in.size());
    std::size_t mismatches = 0;
    // Exact comparison, as a pass-through has no reason to round. Each differing sample adds 1,
    // which yields one total instead of up to 24000 separate failures.
    for (std::size_t i = 0; i < in.size(); ++i) mismatches += out[i] != in[i];
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(HostedVstRender, SystemInstrumentPlaysNotes) {
    if (SystemPlugin("amsynth_vst.so").empty()) GTEST_SKIP() << "amsynth is not installed";
    // An instrument takes no audio, hence 0 inputs; with 2 outputs the second pin is called Signal
    // Out 2.
    const std::string json = R"({ "settings": { "unique_id": "TLas", "synth": true },
      "main": { "name": "Hosted synth", "inputs": [{"name": "MIDI", "type": "midi"}], "outputs": ["Left", "Right"],
        "modules": [ { "id": "syn", "type": "VST Plugin",
                       "vst": { "plugin": "amsynth_vst.so", "inputs": 0, "outputs": 2 } } ],
        "lines": [ { "from": "io:MIDI", "to": "syn:MIDI In" },
                   { "from": "syn:Signal Out", "to": "io:Left" },
                   { "from": "syn:Signal Out 2", "to": "io:Right" } ] } })";
    // Key 60 starts at 0.2 s and lasts 0.4 s, which is samples 9600 to 28800 at this rate.
    ASSERT_TRUE(Render("synth", json, "--notes 60:0.2:0.4:100 --seconds 1 --rate 48000", "/usr/lib/vst", true));
    const std::vector<float> left = tl_test::ReadFloatWavChannel(dir_ / "synth.wav", 0, 2);
    ASSERT_GE(left.size(), 48000u);
    // Both windows keep clear of the note's edges: silence is checked up to 9000, 600 samples
    // before the start, and sound from 10000 to 28000, inside the note.
    EXPECT_LT(Peak(left, 0, 9000), 1e-4f) << "sound before the note";
    EXPECT_GT(Peak(left, 10000, 28000), 0.05f) << "no sound while the note plays";
}

TEST_F(HostedVstRender, SystemEffectProcessesTheInput) {
    if (SystemPlugin("ZamTube-vst.so").empty()) GTEST_SKIP() << "zam-plugins is not installed";
    const std::string json = R"({ "settings": { "unique_id": "TLzt" },
      "main": { "name": "Hosted effect", "inputs": ["Left"], "outputs": ["Left"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "ZamTube-vst.so" } } ],
        "lines": [ { "from": "io:Left", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Left" } ] } })";
    ASSERT_TRUE(Render("effect", json, "--in " + (dir_ / "tone.wav").string(), "/usr/lib/vst", true));
    const std::vector<float> in = tl_test::ReadFloatWavChannel(dir_ / "tone.wav", 0, 1);
    const std::vector<float> out = tl_test::ReadFloatWavChannel(dir_ / "effect.wav", 0, 1);
    ASSERT_GE(out.size(), in.size());
    // Leaves out the first 4800 samples (0.1 s), so a short burst at the start cannot pass for a
    // working effect.
    EXPECT_GT(Peak(out, 4800, in.size()), 0.05f) << "the effect gave silence";
    float difference = 0.0f;
    // Takes the largest deviation at any sample; an unchanged copy of the tone would give 0.
    for (std::size_t i = 0; i < in.size(); ++i) difference = std::max(difference, std::fabs(out[i] - in[i]));
    EXPECT_GT(difference, 0.01f) << "the input came out unprocessed";
}

// Each voice's sine goes through its own instance of the equaliser: all three notes of a
// chord come out, not only the first voice's.
TEST_F(HostedVstRender, SystemEffectInAPolyphonicContainerServesEveryVoice) {
    if (SystemPlugin("3BandEQ-vst.so").empty()) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    // Polyphony 4 leaves room for all three notes at once. The equaliser sits inside the voice
    // container, between oscillator and output, so every note has to pass through it.
    const std::string json = R"({ "settings": { "unique_id": "TLpv", "synth": true },
      "main": { "name": "Voices", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left"],
        "modules": [ { "id": "voice", "container": { "name": "Voice",
            "inputs": [{ "name": "Notes", "type": "midi" }], "outputs": ["Out"], "pins": { "Polyphony": "4" },
            "modules": [ { "id": "keys", "type": "Midi to CV" },
                         { "id": "osc", "type": "Oscillator", "pins": { "Waveform": "0" } },
                         { "id": "eq", "type": "VST Plugin",
                           "vst": { "plugin": "3BandEQ-vst.so", "inputs": 2, "outputs": 2 } } ],
            "lines": [ { "from": "io:Notes", "to": "keys:MIDI In" }, { "from": "keys:Pitch", "to": "osc:Pitch" },
                       { "from": "osc:Audio Out", "to": "eq:Signal in" },
                       { "from": "eq:Signal Out", "to": "io:Out" } ] } } ],
        "lines": [ { "from": "io:MIDI", "to": "voice:Notes" }, { "from": "voice:Out", "to": "io:Left" } ] } })";
    ASSERT_TRUE(Render("voices", json,
                       "--notes 60:0.1:0.8:100,64:0.1:0.8:100,67:0.1:0.8:100 --seconds 1 --rate 48000",
                       "/usr/lib/vst", true));
    const std::vector<float> left = tl_test::ReadFloatWavChannel(dir_ / "voices.wav", 0, 1);
    // Guarantees that the slice below, which ends at sample 38400, stays inside the data.
    ASSERT_GE(left.size(), 40000u);
    // 0.3 s to 0.8 s, within the notes' span of 0.1 s to 0.9 s, so their starts and ends stay out
    // of the measurement.
    const std::vector<float> chord(left.begin() + 14400, left.begin() + 38400);
    // 24000 samples resolve steps of 2 Hz, while the chord's notes lie more than 60 Hz apart; the
    // window keeps one note's energy from leaking into another's reading.
    const auto window = spectrum::BlackmanHarris(chord.size());
    // Equal temperament with key 69 at 440 Hz: key 60 gives about 261.6 Hz, 64 about 329.6 and 67
    // about 392.0.
    auto key_hz = [](int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); };
    const double c4 = spectrum::MagnitudeAt(chord, window, key_hz(60), 48000.0);
    // With a zero reference the limit below would be zero too, and the faintest residue would
    // pass.
    ASSERT_GT(c4, 0.0);
    for (int key : {64, 67}) {
        SCOPED_TRACE(key);
        // The limit is relative to the first note because the absolute level depends on the
        // oscillator and the equaliser; 0.3 leaves room for uneven voices.
        EXPECT_GT(spectrum::MagnitudeAt(chord, window, key_hz(key), 48000.0), 0.3 * c4);
    }
}

#endif

}  // namespace
