// examples/panel-gallery.json in a real editor under Xvfb, through `tessaloom-host editor`: a
// right click on a control the window layer draws (the Plain Button, the drop-down list, the
// Text Entry field) opens the panel's menu, whose "About..." (its first entry, under the
// pointer) shows the about box over the panel. Skipped without Xvfb.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/HostEditor.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"
#include "tools/PictureCompare.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPlatformControlsCaption = 0x2B5797;

TEST(PlatformControlsOnX, ARightClickOpensThePanelsMenu) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "platform-controls-x11";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/panel-gallery.json",
                                 dir / "gallery.so", TL_RUNTIME_SO),
              0);
    const std::string editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "gallery.so", dir);
    const struct {
        const char* what;
        int x, y;
    } kCases[] = {
        {"Plain Button", 253, 361},
        {"the drop-down list", 60, 435},
        {"a Text Entry field", 245, 31},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const fs::path png = dir / "shown.png";
        fs::remove(png);
        const std::string clicks = " --click " + std::to_string(c.x) + "," + std::to_string(c.y) + ",right --click " +
                                   std::to_string(c.x + 20) + "," + std::to_string(c.y + 9);
        ASSERT_EQ(tl_test::RunCommand(editor + " --png " + png.string() + " --seconds 0.5" + clicks), 0);
        int w = 0, h = 0;
        const std::vector<std::uint32_t> shown = tl_test::ReadPngRgb(png.string(), w, h);
        int caption = 0;
        for (std::uint32_t p : shown) caption += p == kPlatformControlsCaption ? 1 : 0;
        EXPECT_GT(caption, 3000) << "the about box's caption bar";
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
