// A 300 x 220 editor of a larger panel under Xvfb, through the real editor (`tessaloom-host
// editor` with injected wheel clicks): the wheel scrolls the panel wherever the pointer rests
// on it, also over the controls that have no use for the wheel themselves (a console, a value
// readout, the strip above a hosted plug-in's editor), upright and sideways; only the bars'
// thumbs tell, as the console may print meanwhile. Scrolled down, the hosted plug-in's panel
// reaches under the square between the bars, which still shows the bars' track. Skipped
// without Xvfb; the strip's case without Debian's "3 Band EQ" (dpf-plugins-vst).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/HostEditor.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"
#include "tools/PictureCompare.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

namespace {

namespace fs = std::filesystem;

constexpr int kWheelEditorWidth = 300, kWheelEditorHeight = 220, kWheelBar = 16;
// The track of a scroll bar (ScrollBar::kTrack).
constexpr std::uint32_t kWheelBarTrack = 0x32353C;

// A console and a knob with its readout side by side, the equaliser below them: 404 x 518.
const char kWheelPanel[] = R"({ "settings": { "unique_id": "TLwh", "stereo_pairs": true, "panel": { "width": 300, "height": 220 } },
  "main": { "name": "TL Wheel", "inputs": ["Left", "Right"], "outputs": ["Left", "Right"],
    "modules": [
      { "id": "console", "type": "Monitor", "name": "Console", "panel": { "x": 10, "y": 10, "width": 180, "height": 90 } },
      { "id": "level", "type": "Slider", "name": "Level", "pins": { "Appearance": "Knob" },
        "panel": { "x": 200, "y": 10, "width": 80, "height": 70 } },
      { "id": "eq", "type": "VST Plugin", "name": "3 Band EQ", "vst": { "plugin": "3BandEQ-vst.so", "inputs": 2, "outputs": 2 },
        "panel": { "x": 10, "y": 120, "width": 394, "height": 398 } } ],
    "lines": [ { "from": "io:Left", "to": "eq:Signal in" }, { "from": "io:Right", "to": "eq:Signal in 2" },
      { "from": "eq:Signal Out", "to": "io:Left" }, { "from": "eq:Signal Out 2", "to": "io:Right" } ] } })";

// Pixels that differ inside a box of two pictures of the editor.
int differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += a[static_cast<size_t>(y * kWheelEditorWidth + x)] != b[static_cast<size_t>(y * kWheelEditorWidth + x)];
    return n;
}

TEST(SmallEditorWheelOnX, TheWheelOverControlsThatDoNotUseItScrollsThePanel) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const bool have_eq = fs::exists("/usr/lib/vst/3BandEQ-vst.so");
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "small-editor-wheel-x11";
    fs::create_directories(dir);
    const fs::path json = dir / "wheel.json";
    tl_test::WriteFileBytes(json, std::vector<uint8_t>(std::begin(kWheelPanel), std::end(kWheelPanel) - 1));
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, json, dir / "wheel.so", TL_RUNTIME_SO), 0);
    // The hosted plug-in's own libraries keep allocations the sanitizer build's leak checker
    // would take for ours.
    const std::string editor = "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 " +
        tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "wheel.so", dir) +
                               " --seconds 1 --png ";
    const auto shown = [&](const std::string& clicks) {
        const fs::path png = dir / "shown.png";
        fs::remove(png);
        EXPECT_EQ(tl_test::RunCommand(editor + png.string() + clicks), 0) << clicks;
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels = tl_test::ReadPngRgb(png.string(), w, h);
        EXPECT_EQ(w, kWheelEditorWidth);
        EXPECT_EQ(h, kWheelEditorHeight);
        if (w != kWheelEditorWidth || h != kWheelEditorHeight) pixels.assign(static_cast<size_t>(kWheelEditorWidth * kWheelEditorHeight), 0);
        return pixels;
    };
    const std::vector<std::uint32_t> first = shown("");
    const struct {
        const char* what;
        int x, y;
        bool needs_eq;
    } kPlaces[] = {
        {"the console", 100, 60, false},
        {"the knob's readout", 220, 62, false},
        {"the hosted plug-in's strip", 60, 129, true},
        {"the bare panel", 150, 108, false},
    };
    for (const auto& place : kPlaces) {
        SCOPED_TRACE(place.what);
        if (place.needs_eq && !have_eq) continue;
        const std::string at = " --click " + std::to_string(place.x) + "," + std::to_string(place.y);
        // Button 5 turns the wheel down: the vertical bar's thumb moves (the bar less its arrows).
        const std::vector<std::uint32_t> down = shown(at + ",5");
        EXPECT_GT(differing(first, down, kWheelEditorWidth - kWheelBar, kWheelBar, kWheelEditorWidth, kWheelEditorHeight - 2 * kWheelBar), 20) << "the wheel did not scroll down";
        if (have_eq) {
            for (const auto& [x, y] : {std::pair{kWheelEditorWidth - kWheelBar + 1, kWheelEditorHeight - kWheelBar + 1}, std::pair{kWheelEditorWidth - 2, kWheelEditorHeight - 2}})
                EXPECT_EQ(down[static_cast<size_t>(y * kWheelEditorWidth + x)], kWheelBarTrack) << "the corner at " << x << "," << y;
        }
        // Button 7 turns it to the right: the horizontal bar's thumb moves.
        const std::vector<std::uint32_t> right = shown(at + ",7");
        EXPECT_GT(differing(first, right, kWheelBar, kWheelEditorHeight - kWheelBar, kWheelEditorWidth - 2 * kWheelBar, kWheelEditorHeight), 20) << "the wheel did not scroll right";
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
