// amsynth hosted in a project, driven as a musician does on a real X server (Xvfb) through the
// plug-in's own editor: with amsynth's editor showing, a left click on the strip's name opens
// the module's menu, whose "Automation..." shows the parameter table; the Assign Controller
// dialog (a controller cell's menu, "Edit...") assigns CC 7; the strip's program list, opened at
// the first program, is paged down by the keys (it scrolls: amsynth has thousands) and Return
// picks program 71. The saved state (--chunk-out) keeps the controller and the program through
// a reload into a fresh editor, and rendered from the reloaded state the project plays the
// preset picked (as amsynth alone plays it), not the default program. Skipped without Xvfb or
// amsynth.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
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

constexpr int32_t kAmsynthCc7 = 0x02000007;

const char kAmsynthStripProject[] = R"({ "settings": { "unique_id": "TLaS", "synth": true, "panel": { "width": 500, "height": 340 } },
  "main": { "name": "Amsynth Strip", "inputs": [{"name": "MIDI", "type": "midi"}], "outputs": ["Left", "Right"],
    "modules": [ { "id": "ams", "type": "VST Plugin", "vst": { "plugin": "amsynth_vst.so", "inputs": 0, "outputs": 2 } } ],
    "lines": [ { "from": "io:MIDI", "to": "ams:MIDI In" },
               { "from": "ams:Signal Out", "to": "io:Left" }, { "from": "ams:Signal Out 2", "to": "io:Right" } ] } })";

TEST(HostedAmsynthStripOnX, MenuControllerAndProgramFromTheStripSurviveAReload) {
    if (::access("/usr/lib/vst/amsynth_vst.so", R_OK) != 0) GTEST_SKIP() << "amsynth is not installed";
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-amsynth-strip";
    fs::create_directories(dir);
    const fs::path json = dir / "p.json";
    tl_test::WriteFileBytes(json, std::vector<uint8_t>(std::begin(kAmsynthStripProject), std::end(kAmsynthStripProject) - 1));
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, json, dir / "p.so", TL_RUNTIME_SO), 0);
    // amsynth keeps its banks under HOME; its libraries keep allocations the leak checker of
    // the sanitizer build would take for ours.
    const std::string env = "HOME=" + dir.string() + " VST_PATH=/usr/lib/vst "
        "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 ";
    const auto editor = [&](const std::string& input) {
        const std::string command = env + tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "p.so", dir) + " --png " +
                                    (dir / "e.png").string() + " --seconds 1 " + input;
        EXPECT_EQ(tl_test::RunCommand(command), 0) << command;
    };

    // The strip is 18 pixels high with the plug-in's name at the left and the program from
    // x 150. The module's menu opens below the name's left end: "Automation..." is its sixth
    // entry (after "Panel Edit...", a separator and the four file entries), 110 to 130 pixels
    // below the menu's top. The table then lists amsynth's parameters by name below the 22
    // pixels of the strip and its gap, amp_attack first: its controller cell's menu, "Edit...",
    // and in the dialog "CC", "7 - Volume" and OK (the coordinates of the table tests). The
    // program list opens at program 1, highlighted; two Page Downs move 35 rows each (the list
    // scrolls 36 rows on the 768-pixel screen), Return picks program 71 (number 70).
    const fs::path first = dir / "first.chunk";
    editor("--click 20,8,menu --click 40,138 --click 356,56 --click 340,57 --click 156,106 --click 335,252"
           " --click 390,74 --click 200,8,menu --key Next --key Next --key Return --chunk-out " + first.string());
    hosted_state_section::plugin_state state;
    ASSERT_TRUE(tl_test::OneHostedRecord(tl_test::ReadFileBytes(first), state));
    EXPECT_EQ(state.program, 70);
    ASSERT_FALSE(state.controllers.empty());
    EXPECT_EQ(state.controllers[0], kAmsynthCc7);
    EXPECT_EQ(std::count(state.controllers.begin(), state.controllers.end(), kAmsynthCc7), 1);

    // Reloaded into a fresh editor (before it opens), then saved again: the same program and
    // controllers.
    const fs::path second = dir / "second.chunk";
    editor("--chunk-in " + first.string() + " --chunk-out " + second.string());
    hosted_state_section::plugin_state reloaded;
    ASSERT_TRUE(tl_test::OneHostedRecord(tl_test::ReadFileBytes(second), reloaded));
    EXPECT_EQ(reloaded.program, 70);
    EXPECT_EQ(reloaded.controllers, state.controllers);

    // Heard: the project from the reloaded state plays as amsynth alone plays program 70, and
    // the project's default program otherwise.
    const auto render = [&](const std::string& plugin, const std::string& name, const std::string& options) {
        const fs::path wav = dir / (name + ".wav");
        const std::string command = env + TL_HOST_TOOL + " render " + plugin +
                                    " --seconds 0.5 --rate 48000 --notes 60:0:0.3:100 --out " + wav.string() + " " + options;
        EXPECT_EQ(tl_test::RunCommand(command), 0) << command;
        return tl_test::ReadFloatWavChannel(wav, 0, 2);
    };
    const std::string project = (dir / "p.so").string();
    const std::vector<float> restored = render(project, "restored", "--chunk-in " + second.string());
    const std::vector<float> plain = render(project, "plain", "");
    const std::vector<float> preset = render("/usr/lib/vst/amsynth_vst.so", "preset", "--program 70");
    ASSERT_EQ(restored.size(), 24000u);
    ASSERT_EQ(plain.size(), restored.size());
    ASSERT_EQ(preset.size(), restored.size());
    float from_preset = 0.0f, from_plain = 0.0f;
    for (std::size_t i = 0; i < restored.size(); ++i) {
        from_preset = std::max(from_preset, std::fabs(restored[i] - preset[i]));
        from_plain = std::max(from_plain, std::fabs(restored[i] - plain[i]));
    }
    EXPECT_LT(from_preset, 0.01f);
    EXPECT_GT(from_plain, 0.1f);
    fs::remove_all(dir);
}

}  // namespace

#endif
