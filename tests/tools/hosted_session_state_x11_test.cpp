// A hosted plug-in edited through the real editor under Xvfb survives a saved session: Debian's
// Kars (a synth with parameters and no editor of its own, so our panel shows its table) gets
// its Volume knob dragged and CC 7 assigned to Volume through the Assign Controller dialog; the
// state the editor's run saves (--chunk-out), given to a fresh instance (render --chunk-in),
// plays the same samples as the project that stores those edits itself, with the MIDI
// Player's CC 7 moving the volume halfway; without the chunk it plays otherwise. Skipped
// without Xvfb or Kars.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "document/hosted_state_section.h"
#include "platform/archive/CArchive.h"
#include "support/HostEditor.h"
#include "hosted_record.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

namespace {

namespace fs = std::filesystem;

constexpr int32_t kSessionStateCc7 = 0x02000007;

// At 960 ticks a second: a note at 0, CC 7 = 100 at 0.4 s, a second note at 0.5 s, both ended
// at 0.9 s.
std::vector<uint8_t> Song() {
    const std::vector<uint8_t> events = {
        0x00, 0x90, 0x3C, 0x64,              // note on
        0x83, 0x00, 0xB0, 0x07, 0x64,        // 384 ticks: CC 7 = 100
        0x60, 0x90, 0x43, 0x64,              // 96 ticks: a second note
        0x83, 0x00, 0x80, 0x3C, 0x00,        // 384 ticks: both end
        0x00, 0x80, 0x43, 0x00, 0x00, 0xFF, 0x2F, 0x00,
    };
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(events.size())};
    for (uint8_t b : events) file.push_back(b);
    return file;
}

// `stored` goes into the module's record: its values and controllers, as a project keeps them.
std::string Project(const std::string& stored) {
    return R"({ "settings": { "unique_id": "TLks", "synth": true, "panel": { "width": 500, "height": 340 } },
      "embedded_files": [ { "name": "song.mid", "path": "song.mid" } ],
      "main": { "name": "Kars Session", "outputs": ["Left"],
        "modules": [
          { "id": "player", "type": "MIDI Player", "pins": { "File Name": "song.mid" } },
          { "id": "kars", "type": "VST Plugin", "pins": { "MIDI Automation": "1" },
            "vst": { "plugin": "Kars-vst.so", "inputs": 0, "outputs": 1)" +
           stored + R"( } } ],
        "lines": [ { "from": "player:MIDI Out", "to": "kars:MIDI In" }, { "from": "kars:Signal Out", "to": "io:Left" } ] } })";
}

TEST(HostedSessionStateOnX, TableEditsAndAControllerFromTheEditorComeBackFromTheChunk) {
    if (::access("/usr/lib/vst/Kars-vst.so", R_OK) != 0) GTEST_SKIP() << "Kars (dpf-plugins-vst) is not installed";
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-session-x11";
    fs::create_directories(dir);
    tl_test::WriteFileBytes(dir / "song.mid", Song());
    const auto bundle = [&](const std::string& name, const std::string& json) {
        tl_test::WriteFileBytes(dir / (name + ".json"), std::vector<uint8_t>(json.begin(), json.end()));
        return tl_test::RunBundle(TL_BUNDLE_TOOL, dir / (name + ".json"), dir / (name + ".so"), TL_RUNTIME_SO) == 0;
    };
    const std::string env = "HOME=" + dir.string() + " VST_PATH=/usr/lib/vst ";
    const auto render = [&](const std::string& name, const std::string& options) {
        const fs::path wav = dir / (name + ".wav");
        const std::string command = env + TL_HOST_TOOL + " render " + (dir / (name + ".so")).string() +
                                    " --seconds 1 --rate 48000 --out " + wav.string() + " " + options;
        EXPECT_EQ(tl_test::RunCommand(command), 0) << command;
        return tl_test::ReadFloatWavChannel(wav, 0, 1);
    };
    ASSERT_TRUE(bundle("edited", Project("")));

    // The table, below the module's 22-pixel strip (rows of 24 pixels after the headings, in
    // name order: Release, Sustain, Volume): Volume's knob, centre (198, 104), dragged 40 pixels
    // down; a click on its controller cell (x 306 to 406) opens the cell's menu at its top-left
    // corner, "Edit..." first, then "CC", "7 - Volume" and OK in the dialog.
    const fs::path chunk_file = dir / "session.chunk";
    // The hosted plug-in's own libraries keep allocations the sanitizer build's leak checker would
    // take for ours.
    const std::string editor = env + "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 " +
                               tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "edited.so", dir) + " --png " +
                               (dir / "edited.png").string() +
                               " --seconds 1 --drag 198,104,198,144 --click 356,104 --click 340,105" +
                               " --click 156,106 --click 335,252 --click 390,74 --chunk-out " + chunk_file.string();
    ASSERT_EQ(tl_test::RunCommand(editor), 0) << editor;
    const std::vector<uint8_t> chunk = tl_test::ReadFileBytes(chunk_file);
    hosted_state_section::plugin_state state;
    ASSERT_TRUE(tl_test::OneHostedRecord(chunk, state));
    ASSERT_EQ(state.values.size(), 3u);
    ASSERT_EQ(state.controllers.size(), 3u);
    EXPECT_EQ(state.controllers[2], kSessionStateCc7);
    EXPECT_LT(state.values[2], 0.7f);  // Volume came down from 0.75

    std::string stored = R"(, "parameter_count": 3, "program_names": ["Default"], "values": [[)";
    for (std::size_t k = 0; k < state.values.size(); ++k) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(state.values[k]));  // the float exactly
        stored += (k ? "," : "") + std::string(number);
    }
    stored += R"(]], "controllers": [-1, -1, )" + std::to_string(kSessionStateCc7) + "]";
    ASSERT_TRUE(bundle("stored", Project(stored)));

    const std::vector<float> restored = render("edited", "--chunk-in " + chunk_file.string());
    const std::vector<float> expected = render("stored", "");
    const std::vector<float> plain = render("edited", "");
    ASSERT_GE(restored.size(), 48000u);
    ASSERT_EQ(restored.size(), expected.size());
    float most = 0.0f, apart = 0.0f;
    for (std::size_t i = 0; i < restored.size(); ++i) {
        most = std::max(most, std::fabs(restored[i] - expected[i]));
        apart = std::max(apart, std::fabs(restored[i] - plain[i]));
    }
    EXPECT_EQ(most, 0.0f);
    EXPECT_GT(apart, 0.01f);
    fs::remove_all(dir);
}

}  // namespace

#endif
