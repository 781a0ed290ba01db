// A MIDI controller assigned to a hosted plug-in's parameter (as the Assign Controller dialog
// stores it: CC 7 on the test synth's "Gain") moves that parameter from the MIDI the module
// receives, seen in the plug-in's render: the note sounds while CC 7 is 127 and falls silent
// once CC 7 goes to 0. Without the assignment (or with "MIDI Automation" off) the controller
// leaves the gain alone and the note sounds throughout.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Spectrum.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

namespace {

namespace fs = std::filesystem;

// One track at 480 ticks a quarter (120 bpm: 960 ticks a second): CC 7 = 127 and a note at 0,
// CC 7 = 0 at 0.5 s, the note's end at 1 s.
std::vector<uint8_t> ControllerSong() {
    const std::vector<uint8_t> events = {
        0x00, 0xB0, 0x07, 0x7F,  // CC 7 = 127
        0x00, 0x90, 0x3C, 0x64,  // note on
        0x83, 0x60, 0xB0, 0x07, 0x00,  // 480 ticks later: CC 7 = 0
        0x83, 0x60, 0x80, 0x3C, 0x00,  // note off
        0x00, 0xFF, 0x2F, 0x00,
    };
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(events.size())};
    for (uint8_t b : events) file.push_back(b);
    return file;
}

TEST(HostedVstController, AssignedControllerMovesTheParameterInTheRender) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-controller";
    fs::create_directories(dir);
    tl_test::WriteFileBytes(dir / "cc.mid", ControllerSong());
    const char* binary_dir = std::getenv("TL_BINARY_DIR");
    const std::string plugins = std::string(binary_dir != nullptr ? binary_dir : ".") + "/test-plugins";
    const struct {
        const char* what;
        const char* controllers;
        const char* automation;
        bool silent_after;
    } kCases[] = {
        {"CC 7 on Gain", "[33554439, -1]", "1", true},
        {"no controller", "[-1, -1]", "1", false},
        {"MIDI Automation off", "[33554439, -1]", "0", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string project = std::string(R"({ "settings": { "unique_id": "TLcc", "synth": true },
          "embedded_files": [ { "name": "cc.mid", "path": "cc.mid" } ],
          "main": { "name": "CC Host", "outputs": ["Left", "Right"],
            "modules": [
              { "id": "player", "type": "MIDI Player", "pins": { "File Name": "cc.mid" } },
              { "id": "synth", "type": "VST Plugin", "pins": { "MIDI Automation": ")") +
                                    c.automation + R"(" },
                "vst": { "plugin": "tl_test_synth.so", "inputs": 0, "outputs": 2, "controllers": )" +
                                    c.controllers + R"( } } ],
            "lines": [ { "from": "player:MIDI Out", "to": "synth:MIDI In" },
                       { "from": "synth:Signal Out", "to": "io:Left" }, { "from": "synth:Signal Out 2", "to": "io:Right" } ] } })";
        const fs::path json = dir / "cc.json";
        tl_test::WriteFileBytes(json, std::vector<uint8_t>(project.begin(), project.end()));
        ASSERT_EQ(tl_test::RunCommand(std::string(TL_BUNDLE_TOOL) + " " + json.string() + " -o " +
                                      (dir / "cc.so").string() + " --runtime " + TL_RUNTIME_SO),
                  0);
        const fs::path wav = dir / "cc.wav";
        const std::string render = "VST_PATH=" + plugins + " " + TL_HOST_TOOL + " render " + (dir / "cc.so").string() +
                                   " --seconds 1 --rate 48000 --out " + wav.string();
        ASSERT_EQ(tl_test::RunCommand(render), 0) << render;
        const std::vector<float> left = tl_test::ReadFloatWavChannel(wav, 0, 2);
        ASSERT_GE(left.size(), 48000u);
        const double before = spectrum::Rms(left, 4800, 21600);  // 0.1 to 0.45 s
        const double after = spectrum::Rms(left, 28800, 45600);  // 0.6 to 0.95 s
        EXPECT_GT(before, 0.05);
        if (c.silent_after)
            EXPECT_LT(after, 0.001) << before;
        else
            EXPECT_GT(after, 0.05);
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
