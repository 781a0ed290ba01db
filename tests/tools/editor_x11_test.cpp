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

#include "panel/PngDecode.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/SystemColours.h"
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
    const std::string command = "DISPLAY=" + x.Display() + " " + TL_HOST_TOOL + " editor " + (dir / "gain.so").string() +
                                " --png " + png.string() + " --seconds 1 --click 40,40";
    ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
    int width = 0, height = 0;
    DecodedPixels pixels;
    DecodePngFile(png.string(), width, height, pixels, false);
    ASSERT_EQ(width, 400);  // the example's panel size
    ASSERT_EQ(height, 300);
    ASSERT_EQ(pixels.colour.size(), 400u * 300u);
    // Without a skin background the whole panel is in the window colour, as the headless
    // snapshot of the same view is.
    const std::uint32_t window =
        platform::gfx::pixel_from_colorref(platform::gfx::GetSysColor(platform::gfx::COLOR_WINDOW));
    size_t matching = 0;
    for (std::uint32_t p : pixels.colour) matching += (p & 0xFFFFFFu) == window ? 1 : 0;
    EXPECT_EQ(matching, pixels.colour.size());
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
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 HOME=" + tl_test::ProcessTempDir() +
                                " DISPLAY=" + x.Display() + " " + TL_HOST_TOOL + " editor " + amsynth + " --png " +
                                png.string() + " --seconds 2";
    EXPECT_EQ(tl_test::RunCommand(command), 0) << command;
    EXPECT_TRUE(fs::exists(png));
}

}  // namespace

#endif
