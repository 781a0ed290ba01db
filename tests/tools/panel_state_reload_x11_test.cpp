// What a musician changes on a panel comes back with the state a host saves: each case edits
// one panel through the real editor under Xvfb (`tessaloom-host editor` with injected
// gestures), saves the state chunk, and then
//   - a fresh instance given the chunk before its editor opens (`--chunk-in`) draws the edit
//     (its picture equals the edited editor's) and saves the same state again;
//   - the chunk is heard: an offline render with it differs from one without, and equals a
//     render with the state the reopened editor saved;
//   - a second touch on the reopened panel keeps the first edit (its mark stays in the state);
//   - a state loaded while the editor is open is drawn as well.
// Some cases have the host change program and back after the edit (`--program`): the edit is
// still drawn, saved and heard.
// Skipped without Xvfb.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/HostEditor.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "support/Xvfb.h"
#include "tools/PictureCompare.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

// A SoundFont player (the flute of its "Patch" pin) through both wave shapers, each on the
// panel, on the left channel; a SoundFont oscillator (its own voice container, its panel shown
// on the main one) on the right.
const char kShapersJson[] = R"json({
  "settings": { "unique_id": "TLps", "synth": true, "program_count": 2, "panel": { "width": 480, "height": 300 } },
  "embedded_files": [ { "name": "TimGM6mb.sf2", "path": "/usr/share/sounds/sf2/TimGM6mb.sf2" } ],
  "main": {
    "name": "Panel State", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
    "modules": [
      { "id": "sf", "type": "Soundfont Player", "name": "Player",
        "pins": { "File Name": "TimGM6mb", "Bank": "0", "Patch": "73" },
        "panel": { "x": 10, "y": 10, "width": 110, "height": 80 } },
      { "id": "ws", "type": "WaveShaper", "name": "Shaper", "panel": { "x": 140, "y": 10, "width": 150, "height": 150 } },
      { "id": "ws2", "type": "WaveShaper2", "name": "Shaper2", "panel": { "x": 310, "y": 10, "width": 150, "height": 180 } },
      { "id": "voice", "panel": { "x": 10, "y": 100, "width": 110, "height": 80 }, "container": {
        "name": "Voice", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Out"], "controls_on_parent": true,
        "modules": [
          { "id": "keys", "type": "Midi to CV" },
          { "id": "sfo", "type": "Soundfont Oscillator", "name": "Oscillator",
            "pins": { "File Name": "TimGM6mb", "Bank": "0", "Patch": "0" },
            "panel": { "x": 0, "y": 0, "width": 110, "height": 80 } } ],
        "lines": [
          { "from": "io:MIDI", "to": "keys:MIDI In" },
          { "from": "keys:Pitch", "to": "sfo:Pitch" },
          { "from": "keys:Gate", "to": "sfo:Gate" },
          { "from": "sfo:Left (mono)", "to": "io:Out" } ] } }
    ],
    "lines": [
      { "from": "io:MIDI", "to": "sf:MIDI In" },
      { "from": "sf:Left Out", "to": "ws:Signal In" },
      { "from": "ws:Signal Out", "to": "ws2:Signal In" },
      { "from": "ws2:Signal Out", "to": "io:Left" },
      { "from": "io:MIDI", "to": "voice:MIDI" },
      { "from": "voice:Out", "to": "io:Right" }
    ],
    "programs": [ { "name": "One" }, { "name": "Two" } ] } })json";

// A slider sets the level of an oscillator whose wave a list entry (a button stack) chooses,
// on the left channel; a text entry names the sample a wave player plays on the right. Two
// programs; the second has its own level.
std::string controls_json(const std::string& examples) {
    return R"json({
  "settings": { "unique_id": "TLpc", "synth": true, "program_count": 2, "panel": { "width": 300, "height": 200 } },
  "embedded_files": [ { "name": "wave-loop.wav", "path": ")json" +
           examples + R"json(/wave-loop.wav" } ],
  "main": {
    "name": "Controls", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
    "modules": [
      { "id": "level", "type": "Slider", "name": "Level", "pins": { "Lo Value": "0", "Hi Value": "10", "Appearance": "1" },
        "panel": { "x": 10, "y": 10, "width": 50, "height": 150 } },
      { "id": "wave", "type": "List Entry", "name": "Wave", "pins": { "Appearance": "4" },
        "panel": { "x": 80, "y": 10, "width": 110, "height": 140 } },
      { "id": "sample", "type": "Text Entry", "name": "Sample", "panel": { "x": 200, "y": 10, "width": 90, "height": 22 } },
      { "id": "osc", "type": "Oscillator" },
      { "id": "amp", "type": "Level Adj" },
      { "id": "player", "type": "Wave Player" }
    ],
    "lines": [
      { "from": "wave:Choice", "to": "osc:Waveform" },
      { "from": "osc:Audio Out", "to": "amp:Input 1" },
      { "from": "level:Signal Out", "to": "amp:Input 2" },
      { "from": "amp:Output", "to": "io:Left" },
      { "from": "sample:Text Out", "to": "player:File Name" },
      { "from": "player:Left Out", "to": "io:Right" }
    ],
    "parameters": [
      { "name": "Level", "module": "level", "plug": "patchValue", "value": "5" },
      { "name": "Wave", "module": "wave", "plug": "patchValue", "value": "0" },
      { "name": "Sample", "module": "sample", "plug": "patchValue", "value": "" }
    ],
    "programs": [ { "name": "One" }, { "name": "Two", "values": { "Level": "2" } } ] } })json";
}

// Bytes of a stored text (FF FE FF, its length under 255, UTF-16LE), or of its start.
// "hex:" and hex digits give raw bytes instead (a number stored for the current program, after
// the count of programs that leads the values of a parameter).
std::vector<uint8_t> stored_text(const std::string& text, bool whole = true) {
    std::vector<uint8_t> bytes;
    if (text.rfind("hex:", 0) == 0) {
        std::string digits;
        for (char c : text.substr(4))
            if (c != ' ') digits += c;
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        return bytes;
    }
    if (whole) bytes = {0xFF, 0xFE, 0xFF, static_cast<uint8_t>(text.size())};
    for (char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

bool holds(const std::vector<uint8_t>& state, const std::vector<uint8_t>& part) {
    return std::search(state.begin(), state.end(), part.begin(), part.end()) != state.end();
}

int times_held(const std::vector<uint8_t>& state, const std::vector<uint8_t>& part) {
    int n = 0;
    for (auto at = state.begin(); (at = std::search(at, state.end(), part.begin(), part.end())) != state.end(); ++at) ++n;
    return n;
}

struct reload_case {
    const char* what;
    const char* plugin;       // "ks" (examples/keyboard-synth.json, two programs), "sh" (kShapersJson)
                              // or "ct" (controls_json)
    const char* edit;         // gestures of the first edit
    const char* mark;         // text the edited state holds (and the untouched one does not)
    bool mark_is_prefix;      // `mark` is part of a longer stored text
    const char* second;       // a second touch on the reopened panel
    const char* second_mark;  // text the state holds after it (empty: none asked)
    bool removes = false;     // the edit takes one of the untouched state's `mark`s away instead
    bool silences = false;    // the edit silences the left channel
    bool sounds_right = false;  // the edit makes the right channel sound; compared by that
                                // alone (a file named by a module starts when its loader
                                // thread is done, not on a fixed sample)
};

const reload_case kCases[] = {
    {"envelope: a dragged point", "ks", "--drag 34,132,60,153", "(0.010000,1.000000)S(0.600000,", true,
     "--drag 11,98,40,98", ""},
    // A click selects the second point; the arrow keys nudge it (a key from the reopened
    // editor nudges the already moved point).
    {"envelope: arrow keys after a click", "ks", "--click 34,132 --key Up --key Up --key Right",
     "S(0.312500,0.623530)", true, "--click 34,132 --key Down", "S(0.312500,0.611765)"},
    {"formula wave shaper: the text field", "sh", "--click 350,180 --key Home --key 0 --key period --key 5 --key asterisk --key Return",
     "0.5*5 * sin(x/PI)", false, "--drag 260,40,260,60", "0.5*5 * sin(x/PI)"},
    {"curve wave shaper: a dragged point", "sh", "--drag 215,85,215,60", "(0.0,1.0)(1.0,1.0)", true,
     "--drag 260,40,260,60", "(0.0,1.0)(1.0,1.0)"},
    // The player's program row (below its title) has its menu arrow at (106, 52); the menu's
    // fourth entry is program 3. [ON ] sits at (60, 29).
    {"SoundFont player: a program from the menu", "sh", "--click 106,52,menu --click 150,114", "TimGM6mb,  0   3 1",
     true, "--click 60,29", "TimGM6mb,  0   3 0"},
    {"SoundFont player: [OFF]", "sh", "--click 60,29", "TimGM6mb,  0  73 0", true,
     "--click 106,52,menu --click 150,114", "TimGM6mb,  0   3 0", false, true},
    {"SoundFont player: Unload Soundfont", "sh", "--click 50,30,right --click 60,38", "TimGM6mb", true,
     "--drag 260,40,260,60", "", true, true},
    // The slider's knob at (31, 73) goes to 2.65; the list's second button is "Saw"; the text
    // field at (230, 33) names the embedded loop.
    {"slider", "ct", "--drag 31,73,31,120", "hex:80000000 96992940", true, "--click 88,48",
     "hex:80000000 96992940"},
    {"list entry", "ct", "--click 88,48", "hex:80000000 01000000", true, "--drag 31,73,31,120",
     "hex:80000000 01000000"},
    {"text entry", "ct",
     "--click 230,33 --key w --key a --key v --key e --key minus --key l --key o --key o --key p --key Return",
     "wave-loop", true, "--drag 31,73,31,120", "wave-loop", false, false, true},
    // The same edits, then the host changes to the second program and back.
    {"slider, through a program change and back", "ct", "--drag 31,73,31,120 --program 1 --program 0",
     "hex:80000000 96992940", true, "--click 88,48", "hex:80000000 96992940"},
    {"envelope, through a program change and back", "ks", "--drag 34,132,60,153 --program 1 --program 0",
     "(0.010000,1.000000)S(0.600000,", true, "--drag 11,98,40,98", ""},
    {"curve wave shaper, through a program change and back", "sh", "--drag 215,85,215,60 --program 1 --program 0",
     "(0.0,1.0)(1.0,1.0)", true, "--drag 260,40,260,60", "(0.0,1.0)(1.0,1.0)"},
    {"SoundFont player, through a program change and back", "sh",
     "--click 106,52,menu --click 150,114 --program 1 --program 0", "TimGM6mb,  0   3 1", true, "--click 60,29",
     "TimGM6mb,  0   3 0"},
    {"SoundFont oscillator: a program from the menu", "sh", "--click 106,142,menu --click 150,204",
     "TimGM6mb,  0   3 1", true, "--drag 260,40,260,60", "TimGM6mb,  0   3 1"},
};

class PanelStateReload : public ::testing::TestWithParam<reload_case> {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(tl_test::ProcessTempDir()) / "panel-state-reload";
        fs::create_directories(dir_);
        tl_test::WriteFileBytes(dir_ / "sh.json", std::vector<uint8_t>(kShapersJson, kShapersJson + sizeof kShapersJson - 1));
        const std::string controls = controls_json(TL_EXAMPLES_DIR);
        tl_test::WriteFileBytes(dir_ / "ct.json", std::vector<uint8_t>(controls.begin(), controls.end()));
        // The keyboard synth example with a second program.
        const std::vector<uint8_t> example = tl_test::ReadFileBytes(std::string(TL_EXAMPLES_DIR) + "/keyboard-synth.json");
        std::string synth(example.begin(), example.end());
        const std::size_t settings = synth.find("\"settings\": {");
        ok_ = settings != std::string::npos;
        if (ok_) synth.insert(settings + 13, " \"program_count\": 2,");
        // (The last bracket closes the main container's lines.)
        const std::size_t lines_end = synth.rfind(']');
        ok_ = ok_ && lines_end != std::string::npos;
        if (ok_) synth.insert(lines_end + 1, R"(, "programs": [ { "name": "One" }, { "name": "Two" } ])");
        tl_test::WriteFileBytes(dir_ / "ks.json", std::vector<uint8_t>(synth.begin(), synth.end()));
        ok_ = ok_ && tl_test::RunBundle(TL_BUNDLE_TOOL, dir_ / "ks.json", dir_ / "ks.so", TL_RUNTIME_SO) == 0 &&
              tl_test::RunBundle(TL_BUNDLE_TOOL, dir_ / "sh.json", dir_ / "sh.so", TL_RUNTIME_SO) == 0 &&
              tl_test::RunBundle(TL_BUNDLE_TOOL, dir_ / "ct.json", dir_ / "ct.so", TL_RUNTIME_SO) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    void SetUp() override {
        if (!x_.Running()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(ok_);
    }
    // Runs the editor with `options`, saving its picture and state as NAME.png / NAME.chunk.
    int Editor(const std::string& plugin, const std::string& name, const std::string& options) {
        return tl_test::RunCommand(tl_test::HostEditorCommand(x_, TL_HOST_TOOL, dir_ / (plugin + ".so"), dir_) +
                                   " --seconds 0.5 --png " + (dir_ / (name + ".png")).string() + " --chunk-out " +
                                   (dir_ / (name + ".chunk")).string() + " " + options);
    }
    // A note rendered offline, with a state chunk when `chunk` is given. (Three seconds: a file
    // a module names starts when its loader thread has read it, later on a busy machine.)
    std::vector<float> Render(const std::string& plugin, const std::string& chunk) {
        const fs::path out = dir_ / "render.wav";
        const std::string command = std::string(TL_HOST_TOOL) + " render " + (dir_ / (plugin + ".so")).string() +
                                    " --notes 60:0:0.6:100 --seconds 3 --out " + out.string() +
                                    (chunk.empty() ? "" : " --chunk-in " + (dir_ / chunk).string());
        if (tl_test::RunCommand(command) != 0) return {};
        std::vector<float> both = tl_test::ReadFloatWavChannel(out, 0, 2);
        const std::vector<float> right = tl_test::ReadFloatWavChannel(out, 1, 2);
        both.insert(both.end(), right.begin(), right.end());
        return both;
    }
    std::vector<uint32_t> Picture(const std::string& name, int& w, int& h) {
        return tl_test::ReadPngRgb((dir_ / (name + ".png")).string(), w, h);
    }

    tl_test::Xvfb x_;
    static fs::path dir_;
    static bool ok_;
};
fs::path PanelStateReload::dir_;
bool PanelStateReload::ok_ = false;

TEST_P(PanelStateReload, AnEditComesBackHeardAndDrawnAndSurvivesTheNextTouch) {
    const reload_case& c = GetParam();
    const std::string p = c.plugin;
    const std::vector<uint8_t> mark = stored_text(c.mark, !c.mark_is_prefix);

    ASSERT_EQ(Editor(p, "untouched", ""), 0) << c.what;
    ASSERT_EQ(Editor(p, "edited", c.edit), 0) << c.what;
    const std::vector<uint8_t> edited = tl_test::ReadFileBytes(dir_ / "edited.chunk");
    const int untouched_marks = times_held(tl_test::ReadFileBytes(dir_ / "untouched.chunk"), mark);
    if (c.removes) {
        ASSERT_GT(untouched_marks, 0) << c.what;
        ASSERT_EQ(times_held(edited, mark), untouched_marks - 1) << c.what;
    } else {
        ASSERT_EQ(untouched_marks, 0) << c.what;
        ASSERT_TRUE(holds(edited, mark)) << c.what;
    }

    // Reopened from the state: drawn as edited, and saved unchanged.
    ASSERT_EQ(Editor(p, "reopened", "--chunk-in " + (dir_ / "edited.chunk").string()), 0) << c.what;
    EXPECT_EQ(tl_test::ReadFileBytes(dir_ / "reopened.chunk"), edited) << c.what;
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0, w3 = 0, h3 = 0;
    const auto shown_edited = Picture("edited", w1, h1);
    const auto shown_reopened = Picture("reopened", w2, h2);
    const auto shown_untouched = Picture("untouched", w3, h3);
    ASSERT_GT(w1, 0);
    // (The selected point's highlight is the panel's own, not the state's.)
    const int off_edit = tl_test::PixelsDiffering(shown_reopened, shown_edited);
    EXPECT_LT(off_edit, 80) << c.what;
    EXPECT_GT(tl_test::PixelsDiffering(shown_reopened, shown_untouched), off_edit) << c.what;

    // A state loaded while the editor is open is drawn too.
    ASSERT_EQ(Editor(p, "loaded_open", "--click 470,290 --chunk-in " + (dir_ / "edited.chunk").string()), 0);
    int w4 = 0, h4 = 0;
    EXPECT_LT(tl_test::PixelsDiffering(Picture("loaded_open", w4, h4), shown_edited), 80) << c.what;

    // Heard: the state changes the sound, and the reopened editor's state sounds the same.
    const std::vector<float> plain = Render(p, "");
    const std::vector<float> restored = Render(p, "edited.chunk");
    const std::vector<float> again = Render(p, "reopened.chunk");
    ASSERT_FALSE(restored.empty());
    EXPECT_NE(restored, plain) << c.what;
    if (c.sounds_right) {
        // The right channel is the second half.
        const auto sounds = [](const std::vector<float>& both) {
            return std::any_of(both.begin() + static_cast<std::ptrdiff_t>(both.size() / 2), both.end(),
                               [](float v) { return v != 0.0f; });
        };
        EXPECT_FALSE(sounds(plain)) << c.what;
        EXPECT_TRUE(sounds(restored)) << c.what;
        EXPECT_TRUE(sounds(again)) << c.what;
    } else {
        EXPECT_EQ(restored, again) << c.what;
    }
    if (c.silences) {
        // The left channel is the first half.
        const auto left_end = restored.begin() + static_cast<std::ptrdiff_t>(restored.size() / 2);
        EXPECT_TRUE(std::all_of(restored.begin(), left_end, [](float v) { return v == 0.0f; })) << c.what;
        EXPECT_TRUE(std::any_of(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() / 2),
                                [](float v) { return v != 0.0f; }))
            << c.what;
    }

    // A second touch keeps the first edit.
    ASSERT_EQ(Editor(p, "second", "--chunk-in " + (dir_ / "edited.chunk").string() + " " + c.second), 0);
    const std::vector<uint8_t> second = tl_test::ReadFileBytes(dir_ / "second.chunk");
    EXPECT_NE(second, edited) << c.what << ": the second touch changed nothing";
    const std::string kept = *c.second_mark != 0 ? c.second_mark : "";
    if (!kept.empty()) {
        EXPECT_TRUE(holds(second, stored_text(kept, false))) << c.what;
    }
    if (c.removes) {
        EXPECT_EQ(times_held(second, mark), untouched_marks - 1) << c.what;
    }
}

// Each case is named after what it edits ("envelope: a dragged point" -> envelope_a_dragged_point).
std::string CaseName(const ::testing::TestParamInfo<reload_case>& info) {
    std::string name;
    for (const char* p = info.param.what; *p != 0; ++p) {
        const char ch = *p;
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            name += ch;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelStateReload, ::testing::ValuesIn(kCases), CaseName);

}  // namespace

#endif
