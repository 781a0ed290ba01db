// The "Image2" knob of examples/image-knob.json in a real editor under Xvfb: a drag upward
// injected with the X test extension turns the knob (its frame changes on screen) and moves
// the gain's host parameter, which the host hears through audioMasterAutomate
// (tessaloom-host prints it). The screen before and after the drag is compared with the
// reference pictures of the headless test (image_knob_panel_test.cpp says how to remake them).
// Skipped without Xvfb, and while the bundled project carries no skin images (the knob is then
// the grey placeholder, which takes no input).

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

// The pixels that differ from the reference picture by more than 2 in a channel.
int differing_from(const std::vector<std::uint32_t>& shown, const char* reference) {
    int w = 0, h = 0;
    return tl_test::PixelsDiffering(
        shown, read_png(fs::path(TL_EXAMPLES_DIR) / "../tests/data/images" / reference, w, h));
}

TEST(ImageKnobOnX, ADragTurnsTheKnobAndAutomatesTheHostParameter) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "image-knob-x11";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/image-knob.json",
                                 dir / "knob.so", TL_RUNTIME_SO),
              0);
    const std::string editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "knob.so", dir);
    // The knob sits in its group box, 32 x 32 from (49, 40).
    ASSERT_EQ(tl_test::RunCommand(editor + " --png " + (dir / "before.png").string() + " --seconds 1"), 0);
    int w = 0, h = 0;
    const std::vector<std::uint32_t> before = read_png(dir / "before.png", w, h);
    ASSERT_EQ(before.size(), static_cast<size_t>(w) * h);
    ASSERT_GE(w, 81);
    ASSERT_GE(h, 72);
    const auto pixel = [&](int px, int py) { return before[static_cast<size_t>(py) * w + px]; };
    if (pixel(49 + 19, 40) == 0x7D7D7Du && pixel(49, 40 + 19) == 0x7D7D7Du)
        GTEST_SKIP() << "the project carries no skin images: the knob is the placeholder";

    const fs::path out = dir / "out.txt";
    ASSERT_EQ(tl_test::RunCommand(
                  editor + " --png " + (dir / "after.png").string() + " --seconds 1 --drag 65,56,65,36", out),
              0);
    const std::vector<std::uint32_t> after = read_png(dir / "after.png", w, h);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(differing_from(before, "image-knob-before.png"), 0);
    EXPECT_EQ(differing_from(after, "image-knob-after.png"), 0) << "the knob did not turn as it should";
    // 20 pixels up turns the knob by 0.1: the gain goes from 5 to 6 of 10.
    const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(out);
    const std::string text(bytes.begin(), bytes.end());
    int index = -1;
    float value = -1.0f;
    ASSERT_EQ(std::sscanf(text.c_str(), "automate %d %f", &index, &value), 2) << text;
    EXPECT_EQ(index, 0);
    EXPECT_NEAR(value, 0.6f, 0.011f);
    fs::remove_all(dir);
}

}  // namespace

#endif
