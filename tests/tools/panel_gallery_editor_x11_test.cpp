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

#include "panel/PngDecode.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

std::vector<std::uint32_t> read_png(const fs::path& path, int& w, int& h) {
    DecodedPixels pixels;
    w = h = 0;
    DecodePngFile(path.string(), w, h, pixels, false);
    for (std::uint32_t& p : pixels.colour) p &= 0xFFFFFFu;
    return pixels.colour;
}

TEST(PanelGalleryOnX, TheEditorShowsTheHeadlessPicture) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "panel-gallery-x11";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/panel-gallery.json",
                                 dir / "gallery.so", TL_RUNTIME_SO),
              0);
    const fs::path suppressions = dir / "lsan.supp";
    {
        const std::string line = "leak:libfontconfig.so\n";
        tl_test::WriteFileBytes(suppressions, std::vector<uint8_t>(line.begin(), line.end()));
    }
    const std::string editor = "LSAN_OPTIONS=suppressions=" + suppressions.string() +
                               " DISPLAY=" + x.Display() + " " + TL_HOST_TOOL + " editor " +
                               (dir / "gallery.so").string();
    ASSERT_EQ(tl_test::RunCommand(editor + " --png " + (dir / "shown.png").string() + " --seconds 1"), 0);
    int w = 0, h = 0, rw = 0, rh = 0;
    const std::vector<std::uint32_t> shown = read_png(dir / "shown.png", w, h);
    const std::vector<std::uint32_t> stored =
        read_png(fs::path(TL_EXAMPLES_DIR) / "../tests/data/images/panel-gallery.png", rw, rh);
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x0 = 0; x0 < w; ++x0) {
            if (x0 >= 110 && x0 < 330 && y >= 60 && y < 190) continue;  // the console
            const size_t i = static_cast<size_t>(y) * w + x0;
            for (int shift : {0, 8, 16}) {
                const int a = static_cast<int>((shown[i] >> shift) & 0xFF),
                          b = static_cast<int>((stored[i] >> shift) & 0xFF);
                if (a - b > 2 || b - a > 2) {
                    ++differing;
                    break;
                }
            }
        }
    EXPECT_EQ(differing, 0);
    fs::remove_all(dir);
}

}  // namespace

#endif
