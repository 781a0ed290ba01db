// amsynth's parameter table ("Automation..." in the module's menu) played with injected input
// through the plug-in's own editor on a real X server (Xvfb): a knob dragged, a number typed
// into a value cell and a controller assigned through the controller cell's menu each reach
// amsynth (its display texts in the cells are read back from it) and the saved state
// (--chunk-out); a fresh editor given that state (--chunk-in) shows the same cells. The fresh
// table is compared with a reference picture, rewritten by:
//   TL_UPDATE_REFERENCES=1 TL_SOURCE_DIR=$PWD TL_BINARY_DIR=$PWD/build build/test_tools
//     --gtest_filter='HostedTableOnX.*'
// Skipped without Xvfb or amsynth.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "document/hosted_state_section.h"
#include "panel/PngDecode.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/PngWriter.h"
#include "support/HostEditor.h"
#include "hosted_record.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

namespace {

namespace fs = std::filesystem;

const char kAmsynthTableProject[] = R"({ "settings": { "unique_id": "TLaT", "synth": true, "panel": { "width": 500, "height": 340 } },
  "main": { "name": "Amsynth Table", "inputs": [{"name": "MIDI", "type": "midi"}], "outputs": ["Left", "Right"],
    "modules": [ { "id": "ams", "type": "VST Plugin", "vst": { "plugin": "amsynth_vst.so", "inputs": 0, "outputs": 2 } } ],
    "lines": [ { "from": "io:MIDI", "to": "ams:MIDI In" },
               { "from": "ams:Signal Out", "to": "io:Left" }, { "from": "ams:Signal Out 2", "to": "io:Right" } ] } })";

struct TablePicture {
    int width = 0, height = 0;
    DecodedPixels pixels;
    std::uint32_t at(int x, int y) const { return pixels.colour[static_cast<std::size_t>(y * width + x)] & 0xFFFFFFu; }
    // The pixels of a rectangle, row by row.
    std::vector<std::uint32_t> area(int left, int top, int right, int bottom) const {
        std::vector<std::uint32_t> out;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) out.push_back(at(x, y));
        return out;
    }
};

TEST(HostedTableOnX, KnobValueAndControllerReachThePluginAndTheSavedState) {
    if (::access("/usr/lib/vst/amsynth_vst.so", R_OK) != 0) GTEST_SKIP() << "amsynth is not installed";
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-table";
    fs::create_directories(dir);
    const fs::path json = dir / "p.json";
    tl_test::WriteFileBytes(json, std::vector<uint8_t>(std::begin(kAmsynthTableProject), std::end(kAmsynthTableProject) - 1));
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, json, dir / "p.so", TL_RUNTIME_SO), 0);
    // amsynth keeps its banks under HOME; its libraries keep allocations the leak checker of
    // the sanitizer build would take for ours.
    const std::string env = "HOME=" + dir.string() + " VST_PATH=/usr/lib/vst "
        "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 ";
    const auto editor = [&](const std::string& name, const std::string& input) {
        const fs::path png = dir / (name + ".png");
        const std::string command = env + tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "p.so", dir) + " --png " +
                                    png.string() + " --seconds 1 " + input;
        EXPECT_EQ(tl_test::RunCommand(command), 0) << command;
        TablePicture p;
        DecodePngFile(png.string(), p.width, p.height, p.pixels, false);
        return p;
    };

    // The module's menu (a click on the strip's name), "Automation...": the table below the
    // strip (22 pixels), rows of 24 pixels from y 24, in amsynth's names' order: amp_attack,
    // amp_decay, amp_mod_amount, amp_release. Knob column x 178 to 218 (centre 198), value
    // x 220 to 300, controller x 306 to 406.
    const std::string table = "--click 20,8,menu --click 40,138";
    // amp_decay's knob dragged up by 40 pixels; "0.9" typed into amp_release's value (RETURN
    // ends the edit); CC 7 given to amp_attack through its controller cell's menu, "Edit...",
    // and in the dialog "CC", "7 - Volume" and OK.
    const std::string gestures =
        " --drag 198,80,198,40 --click 260,128 --key 0 --key period --key 9 --key Return"
        " --click 356,56 --click 340,57 --click 156,106 --click 335,252 --click 390,74";
    const fs::path saved = dir / "saved.chunk";
    const TablePicture before = editor("before", table);
    const TablePicture played = editor("played", table + gestures + " --chunk-out " + saved.string());
    const TablePicture fresh = editor("fresh", "--chunk-in " + saved.string() + " " + table);
    ASSERT_EQ(before.width, 500);
    ASSERT_EQ(played.width, 500);
    ASSERT_EQ(fresh.width, 500);

    hosted_state_section::plugin_state state;
    ASSERT_TRUE(tl_test::OneHostedRecord(tl_test::ReadFileBytes(saved), state));
    const std::vector<int32_t>& controllers = state.controllers;
    ASSERT_FALSE(controllers.empty());
    EXPECT_EQ(controllers[0], 0x02000007) << "amp_attack answers CC 7";

    const struct {
        const char* what;
        int left, top, right, bottom;
    } kCells[] = {
        {"amp_decay's knob", 188, 70, 208, 90},     {"amp_decay's value", 224, 73, 296, 87},
        {"amp_release's knob", 188, 118, 208, 138}, {"amp_release's value", 224, 121, 296, 135},
        {"amp_attack's controller", 310, 49, 402, 63},
    };
    for (const auto& c : kCells) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(played.area(c.left, c.top, c.right, c.bottom), before.area(c.left, c.top, c.right, c.bottom))
            << "the gesture changed nothing";
        EXPECT_EQ(fresh.area(c.left, c.top, c.right, c.bottom), played.area(c.left, c.top, c.right, c.bottom))
            << "the fresh editor shows another value";
    }
    // Untouched cells stay: amp_mod_amount's row.
    EXPECT_EQ(played.area(16, 94, 406, 114), before.area(16, 94, 406, 114));

    // The fresh table as a picture: headings on the skin's band, amsynth's names and texts, the
    // skin's knobs, the assigned controller.
    const char* root = std::getenv("TL_SOURCE_DIR");
    const std::string reference = std::string(root != nullptr ? root : "..") + "/tests/data/images/hosted_parameter_table.png";
    if (std::getenv("TL_UPDATE_REFERENCES") != nullptr) {
        ASSERT_TRUE(platform::gfx::WritePngFile(reference, fresh.pixels.colour.data(), fresh.width, fresh.height, fresh.width));
    }
    TablePicture stored;
    DecodePngFile(reference, stored.width, stored.height, stored.pixels, false);
    ASSERT_EQ(stored.width, fresh.width);
    ASSERT_EQ(stored.height, fresh.height);
    int differing = 0;
    for (int y = 0; y < fresh.height; ++y)
        for (int x0 = 0; x0 < fresh.width; ++x0) {
            const std::uint32_t a = fresh.at(x0, y), b = stored.at(x0, y);
            int most = 0;
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
            differing += most > 48 ? 1 : 0;
        }
    EXPECT_LE(differing, fresh.width * fresh.height / 200) << "the table differs from " << reference;
    fs::remove_all(dir);
}

}  // namespace

#endif
