// The editor on a real X server: under Xvfb, the example gain effect's editor opened by
// tessaloom-host shows the panel (the X server's image of it is saved as PNG), a click
// injected with the X test extension is taken without an X error, and a third-party plug-in's
// editor opens and idles. Skipped when Xvfb is not installed.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "panel/PngDecode.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/SystemColours.h"
#include "support/HostEditor.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_PROJECT_TOOL) && \
    defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

TEST(EditorOnX, ExampleEditorShowsThePanelAndTakesAClick) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "editor-x11";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, std::string(TL_EXAMPLES_DIR) + "/effect-gain.json", dir / "gain.tlp"), 0);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "gain.tlp", dir / "gain.so", TL_RUNTIME_SO), 0);
    const fs::path png = dir / "gain.png";
    const std::string command = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "gain.so", dir) + " --png " +
                                png.string() + " --seconds 1 --click 40,40";
    ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
    int width = 0, height = 0;
    DecodedPixels pixels;
    DecodePngFile(png.string(), width, height, pixels, false);
    ASSERT_EQ(width, 130);  // the example's panel size
    ASSERT_EQ(height, 210);
    ASSERT_EQ(pixels.colour.size(), 130u * 210u);
    // The project carries the default skin: its background image covers the panel, repeated
    // from the top-left corner, around the group box (10..120 across) that holds the slider.
    const char* source = std::getenv("TL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    int tile_w = 0, tile_h = 0;
    DecodedPixels tile;
    DecodePngFile(std::string(source) + "/skins/default/background.png", tile_w, tile_h, tile, false);
    ASSERT_GT(tile_w, 0);
    const int first_x = 122;  // right of the group box
    size_t matching = 0;
    for (int y = 0; y < height; ++y)
        for (int x = first_x; x < width; ++x) {
            const std::uint32_t expect = tile.colour[static_cast<size_t>((y % tile_h) * tile_w + x % tile_w)] & 0xFFFFFFu;
            matching += (pixels.colour[static_cast<size_t>(y * width + x)] & 0xFFFFFFu) == expect ? 1 : 0;
        }
    EXPECT_EQ(matching, static_cast<size_t>((width - first_x) * height));
    fs::remove_all(dir);
}

// Clicks injected with the X test extension reach the visual under the pointer: a right click
// on the example's panel opens the panel view's context menu (an X popup), and a click on its
// one entry, "About...", reaches the view's command handler, which shows the about box (a
// dialog over the editor, its caption bar in the saved picture). Without the right click, with
// the second click outside the menu, or with no second click, no about box is shown and the
// run still ends.
TEST(EditorOnX, InjectedClicksReachThePanelAndItsMenu) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "editor-x11-clicks";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, std::string(TL_EXAMPLES_DIR) + "/effect-gain.json", dir / "gain.tlp"), 0);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "gain.tlp", dir / "gain.so", TL_RUNTIME_SO), 0);
    const std::string editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "gain.so", dir);
    struct Case {
        const char* what;
        const char* clicks;
        bool about_shown;
    };
    // The menu opens at the pointer; its first entry spans the 20 pixels below its 2-pixel
    // border, so (50, 52) lies on it when the right click was at (40, 40).
    const Case cases[] = {
        {"right click, then the menu's entry", "--click 40,40,right --click 50,52", true},
        {"the same left click without a menu", "--click 50,52", false},
        {"right click, then a click outside the menu", "--click 40,40,right --click 380,280", false},
        // The host presses Escape on a menu still open when the run is over, so the run ends.
        {"a right click alone", "--click 40,40,right", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / "out.txt";
        const std::string command = "(" + editor + " --png " + (dir / "gain.png").string() + " --seconds 3 " + c.clicks + " 2>&1)";
        ASSERT_EQ(tl_test::RunCommand(command, out), 0) << command;
        int width = 0, height = 0;
        DecodedPixels pixels;
        DecodePngFile((dir / "gain.png").string(), width, height, pixels, false);
        std::size_t caption = 0;  // pixels of the dialog's caption bar
        for (std::uint32_t p : pixels.colour) caption += (p & 0xFFFFFFu) == 0x2B5797u ? 1 : 0;
        EXPECT_EQ(caption > 1000, c.about_shown) << caption;
    }
    fs::remove_all(dir);
}

TEST(EditorOnX, ThirdPartyEditorOpensAndIdlesWithoutXErrors) {
    const char* amsynth = "/usr/lib/vst/amsynth_vst.so";
    if (::access(amsynth, R_OK) != 0) GTEST_SKIP() << "amsynth is not installed";
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path png = fs::path(tl_test::ProcessTempDir()) / "amsynth.png";
    // amsynth's editor (GTK) keeps allocations that go with it when the host unloads it; in the
    // sanitizer build the leak checker would count them against our host, so it is off here
    // (this test is about X errors, not about a third party's memory).
    const std::string command = "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 HOME=" + tl_test::ProcessTempDir() +
                                " DISPLAY=" + x.Display() + " " + TL_HOST_TOOL + " editor " + amsynth + " --png " +
                                png.string() + " --seconds 2";
    EXPECT_EQ(tl_test::RunCommand(command), 0) << command;
    EXPECT_TRUE(fs::exists(png));
}

}  // namespace

#endif
