// The panels of module plug-ins on a real X server: a project with the SDK2 and the SDK3 test
// module files shows both drawn areas in tessaloom-host's editor (compared with a reference
// picture), and a drag on either area reaches that module's audio side, which the render that
// follows the editor's run plays. Skipped when Xvfb is not installed.
//
// The reference picture, tests/data/images/module_plugin_panels.png, is what the editor shows
// of the project below; to make it again after a deliberate change of these panels, run
//   TL_WRITE_REFERENCE=1 build/test_tools --gtest_filter=ModulePluginPanelsOnX.*
// (docs/architecture.md lists the command too) and look at the picture before committing it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "panel/PngDecode.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "support/Xvfb.h"
#include "tools/PictureCompare.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_MODULE_PLUGIN_DIR)

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The SDK3 test module with a GUI drawn on the panel canvas.
const char kSdk3Xml[] = R"(<?xml version="1.0"?>
<Modules>
  <Module id="TLTest SDK3" name="SDK3 Level" category="Tests" graphicsApi="composited">
    <Audio>
      <Pin id="0" name="In" datatype="float" rate="audio"/>
      <Pin id="1" name="Level" datatype="float"/>
      <Pin id="2" name="Out" datatype="float" rate="audio" direction="out"/>
      <Pin id="3" name="Echo" datatype="float" direction="out"/>
    </Audio>
    <GUI/>
  </Module>
</Modules>
)";

// The SDK2 module's level (0.3) goes through the SDK3 module, which adds its own (0.5).
const char kProject[] = R"({
  "settings": { "unique_id": "TLmp", "synth": true, "panel": { "width": 200, "height": 140 } },
  "embedded_files": [ { "name": "offset.tlp", "path": "offset.tlp" },
                      { "name": "level.tlm", "path": "sdk3.so", "description": "sdk3.xml" } ],
  "main": { "name": "Module panels", "outputs": ["Left", "Right"],
    "modules": [ { "id": "offset", "type": "TLTest Offset", "pins": { "Level": "0.3" } },
                 { "id": "sdk3", "type": "TLTest SDK3", "pins": { "Level": "0.5" } } ],
    "lines": [ { "from": "offset:Signal Out", "to": "sdk3:In" },
               { "from": "sdk3:Out", "to": "io:Left" }, { "from": "sdk3:Out", "to": "io:Right" } ] } })";

fs::path SourceDir() {
    const char* dir = std::getenv("TL_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

// An editor run with the drags given (none, or tessaloom-host's --drag options) and the level
// the render that follows it then plays.
struct DragCase {
    const char* what;
    const char* drags;
    float level;
};

// Runs tessaloom-host's editor on `plugin` once per case and checks the level the last quarter
// second of its render plays. The picture shown on the run without drags is compared with
// tests/data/images/<reference> (TL_WRITE_REFERENCE makes it again), after `check_picture`
// has looked at it (its pixels, `width` wide).
void ExpectDragsReachTheAudioSide(
    const tl_test::Xvfb& x, const fs::path& plugin, const fs::path& png, const std::vector<DragCase>& cases,
    const char* reference_name,
    const std::function<void(const std::vector<std::uint32_t>& pixels, int width, int height)>& check_picture) {
    const fs::path wav = png.parent_path() / "after.wav";
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string command = "DISPLAY=" + x.Display() + " " + TL_HOST_TOOL + " editor " +
                                    plugin.string() + " --png " + png.string() + " --seconds 2 " + c.drags +
                                    " --out " + wav.string();
        ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
        const std::vector<float> left = tl_test::ReadFloatWavChannel(wav, 0, 2);
        // The run is recorded as it plays in real time. The drag starts at the middle of the
        // two-second run and takes about a third of a second, so the run's last quarter second
        // plays the level the drag left, with room to spare on a loaded machine.
        ASSERT_GE(left.size(), 12000u);
        for (std::size_t i = left.size() - 12000; i < left.size(); i += 997)
            ASSERT_NEAR(left[i], c.level, 1e-5f) << "sample " << i;
        if (c.drags[0] != '\0') continue;

        const fs::path reference = SourceDir() / "tests/data/images" / reference_name;
        if (std::getenv("TL_WRITE_REFERENCE") != nullptr)
            fs::copy_file(png, reference, fs::copy_options::overwrite_existing);
        int width = 0, height = 0, ref_width = 0, ref_height = 0;
        DecodedPixels pixels, expected;
        DecodePngFile(png.string(), width, height, pixels, false);
        DecodePngFile(reference.string(), ref_width, ref_height, expected, false);
        check_picture(pixels.colour, width, height);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(ref_width, width) << reference;
        ASSERT_EQ(ref_height, height);
        EXPECT_EQ(tl_test::PixelsDiffering(pixels.colour, expected.colour), 0);
    }
}

TEST(ModulePluginPanelsOnX, BothPanelsAreDrawnAndADragReachesTheAudioSide) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "module-plugin-panels";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk2_make_module.so", dir / "offset.tlp");
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    WriteText(dir / "sdk3.xml", kSdk3Xml);
    WriteText(dir / "panels.json", kProject);
    const fs::path plugin = dir / "panels.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "panels.json", plugin, TL_RUNTIME_SO), 0);

    // The panel: the SDK3 module's frame first (its area, 60 x 24, at 8, 8), the SDK2 module's
    // below it (its area, 40 x 30, at 8, 48). A drag sets a module's level from the pointer's
    // x inside its area: (x - 2) / (width - 4).
    ExpectDragsReachTheAudioSide(
        x, plugin, dir / "panels.png",
        {
            {"no drag", "", 0.3f + 0.5f},
            {"a drag on the SDK3 area to its x 14", "--drag 12,20,22,20", 0.3f + 12.0f / 56.0f},
            {"a drag on the SDK2 area to its x 6", "--drag 12,60,14,60", 4.0f / 36.0f + 0.5f},
        },
        "module_plugin_panels.png",
        [](const std::vector<std::uint32_t>&, int width, int height) {
            // The areas hold no text: every pixel matches the reference, within a step of colour.
            ASSERT_EQ(width, 200);
            ASSERT_EQ(height, 140);
        });
    fs::remove_all(dir);
}

// The same module described as a window GUI: the plug-in opens an X window of its own inside
// the editor and draws its bar there, in blue. Its reference picture is
// tests/data/images/module_plugin_window_gui.png, made again with
//   TL_WRITE_REFERENCE=1 build/test_tools --gtest_filter=ModulePluginPanelsOnX.*
const char kSdk3WindowXml[] = R"(<?xml version="1.0"?>
<Modules>
  <Module id="TLTest SDK3" name="SDK3 Level" category="Tests" graphicsApi="HWND">
    <Audio>
      <Pin id="0" name="In" datatype="float" rate="audio"/>
      <Pin id="1" name="Level" datatype="float"/>
      <Pin id="2" name="Out" datatype="float" rate="audio" direction="out"/>
      <Pin id="3" name="Echo" datatype="float" direction="out"/>
    </Audio>
    <GUI/>
  </Module>
</Modules>
)";

const char kWindowProject[] = R"({
  "settings": { "unique_id": "TLmw", "synth": true, "panel": { "width": 120, "height": 60 } },
  "embedded_files": [ { "name": "level.tlm", "path": "sdk3.so", "description": "sdk3.xml" } ],
  "main": { "name": "Window GUI", "outputs": ["Left", "Right"],
    "modules": [ { "id": "sdk3", "type": "TLTest SDK3", "pins": { "Level": "0.5" } } ],
    "lines": [ { "from": "sdk3:Out", "to": "io:Left" }, { "from": "sdk3:Out", "to": "io:Right" } ] } })";

TEST(ModulePluginPanelsOnX, AWindowGuiIsDrawnInItsOwnWindowAndADragReachesTheAudioSide) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "module-plugin-window-gui";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    WriteText(dir / "sdk3.xml", kSdk3WindowXml);
    WriteText(dir / "window.json", kWindowProject);
    const fs::path plugin = dir / "window.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "window.json", plugin, TL_RUNTIME_SO), 0);

    // The module's window (60 x 24) sits at 8, 8 of the panel; a drag in it sets the level
    // from the pointer's x in the window: (x - 2) / 56.
    ExpectDragsReachTheAudioSide(
        x, plugin, dir / "window.png",
        {
            {"no drag", "", 0.5f},
            {"a drag in the window to its x 14", "--drag 12,20,22,20", 12.0f / 56.0f},
            {"a drag past the window's right end", "--drag 12,20,110,20", 1.0f},
        },
        "module_plugin_window_gui.png",
        [](const std::vector<std::uint32_t>& pixels, int width, int) {
            // The window's bar, half of its inside, is the blue that only the window GUI draws.
            ASSERT_GT(width, 40);
            EXPECT_EQ(pixels[static_cast<std::size_t>(20) * width + 20] & 0xFFFFFF, 0x3080E0u);
            EXPECT_EQ(pixels[static_cast<std::size_t>(20) * width + 60] & 0xFFFFFF, 0x183020u);
        });
    fs::remove_all(dir);
}

}  // namespace

#endif
