// examples/panel-gallery.json in a real editor under Xvfb, through `tessaloom-host editor
// --png`: the panel shows the same picture as the headless panel
// (tests/data/images/panel-gallery.png, rewritten by panel_gallery_test.cpp). The console's
// rectangle is left out of the comparison: the plug-in runs in the editor, and its "Monitor"
// prints what it sees. Skipped without Xvfb.

#include <gtest/gtest.h>

#include <cstdio>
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

std::vector<std::uint32_t> read_png(const fs::path& path, int& w, int& h) {
    return tl_test::ReadPngRgb(path.string(), w, h);
}

TEST(PanelGalleryOnX, TheEditorShowsTheHeadlessPicture) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "panel-gallery-x11";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/panel-gallery.json",
                                 dir / "gallery.so", TL_RUNTIME_SO),
              0);
    const std::string editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "gallery.so", dir);
    ASSERT_EQ(tl_test::RunCommand(editor + " --png " + (dir / "shown.png").string() + " --seconds 1"), 0);
    int w = 0, h = 0, rw = 0, rh = 0;
    const std::vector<std::uint32_t> shown = read_png(dir / "shown.png", w, h);
    const std::vector<std::uint32_t> stored =
        read_png(fs::path(TL_EXAMPLES_DIR) / "../tests/data/images/panel-gallery.png", rw, rh);
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    // The console is left out.
    EXPECT_EQ(tl_test::PixelsDiffering(shown, stored, 2, w, tl_test::PixelBox{110, 60, 330, 190}), 0);
    fs::remove_all(dir);
}

}  // namespace

#endif
