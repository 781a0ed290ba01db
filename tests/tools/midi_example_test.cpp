// The MIDI player example: examples/tune.mid is made by our own MIDI file writer (this file
// checks the committed copy; TL_UPDATE_EXAMPLES=1 rewrites it), examples/midi-player.json
// carries it inside the project; bundled and rendered through the command-line host, there is
// sound with the notes' pitches while the notes play and silence before, between and after,
// and the recorder in the project writes the notes it heard back into a file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/control/midi_file_writer.h"
#include "modules/control/ug_midi_recorder.h"
#include "support/Spectrum.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

constexpr double kRate = 44100.0;

struct note {
    uint8_t key;
    uint32_t on_ms, off_ms;
    double hz;
};
const note kNotes[] = {{69, 100, 300, 440.0}, {72, 700, 900, 523.2511}};

// One track in milliseconds (the recorder's format): the notes, then End of Track.
std::vector<uint8_t> MakeTune() {
    struct timed {
        uint32_t ms;
        std::vector<uint8_t> message;
    };
    std::vector<timed> events;
    for (const note& n : kNotes) {
        events.push_back({n.on_ms, {0x90, n.key, 100}});
        events.push_back({n.off_ms, {0x80, n.key, 64}});
    }
    std::vector<uint8_t> track;
    uint32_t last = 0;
    for (const timed& e : events) {
        uint8_t bytes[8];
        const int32_t n = ug_midi_recorder::EncodeEvent(e.ms - last, e.message.data(), 3, bytes);
        track.insert(track.end(), bytes, bytes + n);
        last = e.ms;
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file(midi_file_writer::kHeaderBytes);
    midi_file_writer::MakeHeader(file.data(), static_cast<uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

std::vector<float> Slice(const std::vector<float>& s, double from_ms, double to_ms) {
    const auto a = static_cast<std::size_t>(from_ms * kRate / 1000.0);
    const auto b = static_cast<std::size_t>(to_ms * kRate / 1000.0);
    return std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(a),
                              s.begin() + static_cast<std::ptrdiff_t>(b));
}

double Peak(const std::vector<float>& s) {
    double p = 0.0;
    for (float x : s) p = std::max(p, std::fabs(static_cast<double>(x)));
    return p;
}

TEST(MidiExample, TheCommittedTuneIsTheOneOurCodeMakes) {
    const fs::path path = fs::path(TL_EXAMPLES_DIR) / "tune.mid";
    const std::vector<uint8_t> made = MakeTune();
    if (std::getenv("TL_UPDATE_EXAMPLES") != nullptr) tl_test::WriteFileBytes(path, made);
    EXPECT_EQ(tl_test::ReadFileBytes(path), made);
}

TEST(MidiExample, EmbeddedTuneSoundsAtItsTimesAndPitches) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "midi-example";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string example = std::string(TL_EXAMPLES_DIR) + "/midi-player.json";
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, example, dir / "tune.tlp"), 0);
    const fs::path plugin = dir / "tune.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "tune.tlp", plugin, TL_RUNTIME_SO), 0);
    const fs::path out = dir / "out.wav";
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --out " +
                                  out.string() + " --seconds 1.5 --rate 44100"),
              0);
    const std::vector<float> left = tl_test::ReadFloatWavChannel(out, 0, 2);
    const std::vector<float> right = tl_test::ReadFloatWavChannel(out, 1, 2);
    ASSERT_GE(left.size(), static_cast<std::size_t>(1.5 * kRate));
    EXPECT_EQ(left, right);

    // Silence until the first note, right up to its millisecond.
    EXPECT_EQ(Peak(Slice(left, 0, 99)), 0.0);
    for (const note& n : kNotes) {
        const std::vector<float> held = Slice(left, n.on_ms + 20, n.off_ms);
        EXPECT_GT(Peak(held), 0.05) << "key " << int{n.key};
        EXPECT_NEAR(spectrum::PeakFrequency(held, 300, 700, kRate), n.hz, 2.0) << "key " << int{n.key};
    }
    // Each note sounds from its own sample (1 tick = 1 ms = 44.1 samples), plus the 3 samples
    // that "Midi to CV" holds its gate back; before that, silence since the last note died.
    for (const double from_ms : {0.0, 600.0}) {
        std::size_t first = static_cast<std::size_t>(from_ms * kRate / 1000.0);
        while (first < left.size() && left[first] == 0.0f) ++first;
        const double on_ms = from_ms == 0.0 ? kNotes[0].on_ms : kNotes[1].on_ms;
        EXPECT_EQ(first, static_cast<std::size_t>(on_ms * kRate / 1000.0) + 3) << from_ms;
    }
    // The first note has died away before the second starts, and the second before the end.
    EXPECT_LT(Peak(Slice(left, 600, 699)), 0.01 * Peak(Slice(left, 120, 300)));
    EXPECT_LT(Peak(Slice(left, 1400, 1500)), 0.01 * Peak(Slice(left, 720, 900)));

    // The recorder, fed by the player, wrote the tune's own notes at their milliseconds when the
    // host stopped the plug-in: the same bytes as the embedded file (clock, start and stop are
    // system messages and are not recorded).
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "tune" / "midi-player-out.mid"), MakeTune());
}

// A render far shorter than the plug-in's idle timer still shows what the modules said: a
// damaged embedded file and a recording that may not replace the file in its place.
TEST(MidiExample, AShortRenderShowsThePluginsMessages) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "midi-messages";
    fs::remove_all(dir);
    fs::create_directories(dir / "talk");
    std::vector<uint8_t> damaged = MakeTune();
    damaged[21] = static_cast<uint8_t>(damaged[21] + 40);  // the track's length runs past the file
    tl_test::WriteFileBytes(dir / "tune.mid", damaged);
    tl_test::WriteFileBytes(dir / "talk" / "kept.mid", {'k', 'e', 'e', 'p'});
    std::string json = R"({"settings": {"unique_id": "TLmm", "synth": true},
      "embedded_files": [{"name": "tune.mid", "path": "tune.mid"}],
      "main": {"name": "Talk", "outputs": ["Left", "Right"],
        "modules": [{"id": "player", "type": "MIDI Player", "pins": {"File Name": "tune.mid"}},
                    {"id": "recorder", "type": "MIDI Recorder", "pins": {"File Name": "kept.mid"}},
                    {"id": "osc", "type": "Oscillator"}],
        "lines": [{"from": "player:MIDI Out", "to": "recorder:MIDI In"},
                  {"from": "osc:Audio Out", "to": "io:Left"}, {"from": "osc:Audio Out", "to": "io:Right"}]}})";
    tl_test::WriteFileBytes(dir / "talk.json", std::vector<uint8_t>(json.begin(), json.end()));
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "talk.json", dir / "talk.so", TL_RUNTIME_SO), 0);
    const fs::path err = dir / "stderr.txt";
    // The tool's standard error, where a host without windows shows message boxes.
    ASSERT_EQ(tl_test::RunCommand("(" + std::string(TL_HOST_TOOL) + " render " + (dir / "talk.so").string() +
                                  " --out " + (dir / "out.wav").string() + " --seconds 0.01 --rate 44100 2>" +
                                  err.string() + ")"),
              0);
    const std::vector<uint8_t> said = tl_test::ReadFileBytes(err);
    const std::string text(said.begin(), said.end());
    EXPECT_NE(text.find("The MIDI file tune.mid is damaged: the file ends inside a track"), std::string::npos)
        << text;
    EXPECT_NE(text.find("kept.mid (it exists and is not a MIDI file"), std::string::npos) << text;
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "talk" / "kept.mid"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace

#endif
