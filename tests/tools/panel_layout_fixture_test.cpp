// The panel-layout fixture (tests/data/panel-layout): a panel larger than its editor with group
// boxes, a nested container's controls and polylines. Its editor, built by the real plug-in
// code on a headless screen, matches the reference picture kept beside the fixture; the same
// plug-in's editor under Xvfb shows the same picture, and a drag of its scroll thumb scrolls
// it; a hundred opens and closes leave nothing behind.
//
// Regenerate the reference after a deliberate change of the look (see docs/panel-references.md):
//   TL_UPDATE_REFERENCE=1 TL_SOURCE_DIR=$PWD build/test_tools
//   --gtest_filter='PanelLayoutFixture.HeadlessPictureMatchesTheReference'

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HeadlessEditorPlugin.h"
#include "panel/CMyView.h"
#include "panel/MultiLine.h"
#include "panel/PngDecode.h"
#include "panel/ScrollDecorator.h"
#include "platform/AddressSanitizer.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/gfx/PngWriter.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/ERect.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/HostWindow.h"
#include "platform/window/WindowTypes.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomAppBase.h"
#include "shell/ContainerProjectModel.h"
#include "shell/PluginInstanceList.h"
#include "shell/TlVst.h"
#include "shell/tl_vst_editor.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"
#include "tools/tessaloom-project/DescriptionFile.h"

#if defined(TL_ADDRESS_SANITIZER)
// The sanitizer's count of the bytes allocated and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

namespace fs = std::filesystem;
using platform::window::Screen;

std::string SourceDir() {
    const char* s = std::getenv("TL_SOURCE_DIR");
    return s != nullptr ? s : ".";
}
fs::path FixtureJson() {
    return fs::path(SourceDir()) / "tests/data/panel-layout/panel-layout.json";
}
fs::path ReferencePng() {
    return fs::path(SourceDir()) / "tests/data/panel-layout/panel-layout.png";
}

std::string FixtureText() {
    std::ifstream in(FixtureJson());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fixture as a plug-in in this process, its editor's host window on a headless screen.
struct FixturePlugin : tl_test::HeadlessEditorPlugin {
    // The fixture, or another description given as text.
    explicit FixturePlugin(const std::string& json = {})
        : BasicHeadlessEditorPlugin(u"/tmp/tl-panel-layout/PanelLayout.so", FixtureJson().string(),
                               json.empty() ? FixtureText() : json, RECT{0, 0, 640, 480}) {}
    void Open() {
        Call(effEditOpen, 0, &window);
        Call(effEditIdle);
    }
    void Close() { Call(effEditClose); }
    ScrollDecorator* Scroller() { return dynamic_cast<ScrollDecorator*>(Editor()->View().GetChild()); }
    // Leader lines, as module panels draw them (no module type of this build makes any yet).
    void AddPolylines() {
        CVisualOb* panel = Scroller()->GetChild();
        struct Line {
            std::vector<POINT> points;
            platform::gfx::COLORREF colour;
            int width;
        };
        const Line lines[] = {
            {{{136, 172}, {136, 230}, {330, 230}, {330, 112}}, platform::gfx::RGB(240, 200, 80), 2},
            {{{40, 260}, {90, 200}, {140, 260}, {190, 200}, {240, 260}},
             platform::gfx::RGB(120, 220, 255),
             3},
            {{{270, 300}, {460, 330}}, platform::gfx::RGB(255, 255, 255), 1},
        };
        for (const Line& l : lines) {
            auto* line = new MultiLine;
            line->SetColour(l.colour);
            line->SetWidth(l.width);
            line->SetFirstPoint(l.points[0].x, l.points[0].y);
            for (std::size_t i = 1; i < l.points.size(); ++i) line->AddPoint(l.points[i].x, l.points[i].y);
            panel->AddOwnedChild(line);
            line->Attach();
        }
        Call(effEditIdle);
    }
    std::vector<std::uint32_t> Picture(SIZE size) {
        screen.Update();
        std::vector<std::uint32_t> out;
        for (int y = 0; y < size.cy; ++y)
            for (int x = 0; x < size.cx; ++x) out.push_back(screen.Pixel(window, x, y) & 0xFFFFFFu);
        return out;
    }
};

// The share of pixels that differ by more than a font's antialiasing would.
double DifferentShare(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1.0;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
            if (d > 40 || d < -40) {
                ++differ;
                break;
            }
        }
    }
    return static_cast<double>(differ) / static_cast<double>(a.size());
}

constexpr double kFontTolerance = 0.01;

std::vector<std::uint32_t> ReadPng(const fs::path& path, int& w, int& h) {
    DecodedPixels pixels;
    DecodePngFile(path.string(), w, h, pixels, false);
    for (std::uint32_t& p : pixels.colour) p &= 0xFFFFFFu;
    return pixels.colour;
}

TEST(PanelLayoutFixture, HeadlessPictureMatchesTheReference) {
    FixturePlugin plugin;
    ASSERT_NE(plugin.effect, nullptr);
    const SIZE size = plugin.Size();
    ASSERT_EQ(size, (SIZE{400, 300}));  // the description's size, smaller than the panel
    plugin.Open();
    ScrollDecorator* scroller = plugin.Scroller();
    ASSERT_NE(scroller, nullptr) << "a panel larger than the editor scrolls";
    EXPECT_TRUE(scroller->HorizontalBarOn());
    EXPECT_TRUE(scroller->VerticalBarOn());
    plugin.AddPolylines();
    const std::vector<std::uint32_t> picture = plugin.Picture(size);
    if (std::getenv("TL_UPDATE_REFERENCE") != nullptr) {
        ASSERT_TRUE(
            platform::gfx::WritePngFile(ReferencePng().string(), picture.data(), size.cx, size.cy, size.cx));
        GTEST_SKIP() << "reference written to " << ReferencePng();
    }
    int w = 0, h = 0;
    const std::vector<std::uint32_t> reference = ReadPng(ReferencePng(), w, h);
    ASSERT_EQ(w, size.cx);
    ASSERT_EQ(h, size.cy);
    EXPECT_LT(DifferentShare(picture, reference), kFontTolerance);

    // Dragging the vertical thumb down scrolls the panel.
    platform::window::ScrollBar& bar = scroller->VerticalBar();
    const RECT at = bar.GetWindowRect();
    const int x = at.left + at.Width() / 2, y = at.top + bar.ThumbStart() + bar.ThumbLength() / 2;
    plugin.screen.MouseEvent(Screen::Mouse::left_down, x, y, 0);
    plugin.screen.MouseEvent(Screen::Mouse::move, x, y + 80, platform::window::MK_LBUTTON);
    plugin.screen.MouseEvent(Screen::Mouse::left_up, x, y + 80, 0);
    EXPECT_GT(scroller->GetScrollPosition().y, 0);
    EXPECT_GT(DifferentShare(plugin.Picture(size), picture), 0.05);
    plugin.Close();
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

TEST(PanelLayoutFixture, XvfbEditorShowsTheSamePictureAndItsThumbDrags) {
#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_PROJECT_TOOL)
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "panel-layout-x11";
    fs::create_directories(dir);
    // fontconfig keeps its configuration until the host tool's process ends (sanitizer build).
    const fs::path suppressions = dir / "lsan.supp";
    {
        std::ofstream out(suppressions);
        out << "leak:libfontconfig.so\n";
    }
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, FixtureJson(), dir / "fixture.tlp"), 0);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "fixture.tlp", dir / "fixture.so", TL_RUNTIME_SO), 0);

    // The same editor headless, unscrolled and after the same drag (no polylines: the plug-in
    // has no module that makes them).
    FixturePlugin plugin;
    const SIZE size = plugin.Size();
    plugin.Open();
    ScrollDecorator* scroller = plugin.Scroller();
    ASSERT_NE(scroller, nullptr);
    const std::vector<std::uint32_t> still = plugin.Picture(size);
    platform::window::ScrollBar& bar = scroller->VerticalBar();
    const RECT at = bar.GetWindowRect();
    const int tx = at.left + at.Width() / 2, ty = at.top + bar.ThumbStart() + bar.ThumbLength() / 2;
    plugin.screen.MouseEvent(Screen::Mouse::left_down, tx, ty, 0);
    plugin.screen.MouseEvent(Screen::Mouse::move, tx, ty + 80, platform::window::MK_LBUTTON);
    plugin.screen.MouseEvent(Screen::Mouse::left_up, tx, ty + 80, 0);
    const std::vector<std::uint32_t> dragged = plugin.Picture(size);
    plugin.Close();

    struct Run {
        const char* what;
        std::string input;
        const std::vector<std::uint32_t>* expect;
    };
    const Run runs[] = {
        {"as opened", "", &still},
        {"thumb dragged",
         " --drag " + std::to_string(tx) + "," + std::to_string(ty) + "," + std::to_string(tx) + "," +
             std::to_string(ty + 80),
         &dragged},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        const fs::path png = dir / "x11.png";
        const std::string command = "LSAN_OPTIONS=suppressions=" + suppressions.string() +
                                    " DISPLAY=" + x.Display() + " " + TL_HOST_TOOL + " editor " +
                                    (dir / "fixture.so").string() + " --png " + png.string() +
                                    " --seconds 1" + r.input;
        ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
        int w = 0, h = 0;
        const std::vector<std::uint32_t> shown = ReadPng(png, w, h);
        ASSERT_EQ(w, size.cx);
        ASSERT_EQ(h, size.cy);
        EXPECT_LT(DifferentShare(shown, *r.expect), kFontTolerance);
    }
    EXPECT_GT(DifferentShare(still, dragged), 2 * kFontTolerance);
    fs::remove_all(dir);
#else
    GTEST_SKIP() << "built without the tools";
#endif
}

TEST(PanelLayoutFixture, WithoutASizeTheEditorTakesThePanelsExtent) {
    struct Case {
        const char* what;
        std::string json;
        SIZE size;
    };
    std::ifstream in(FixtureJson());
    std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string sized = "\"panel\": { \"width\": 400, \"height\": 300 }";
    ASSERT_NE(fixture.find(sized), std::string::npos);
    const std::string unsized =
        std::string(fixture).replace(fixture.find(sized), sized.size(), "\"panel\": {}");
    const Case cases[] = {
        // The far corner's group box ends at (580, 440); its frame's invisible margin is not
        // counted.
        {"the fixture without a size", unsized, SIZE{580, 440}},
        {"a panel with nothing on it", R"({ "main": { "outputs": ["L"], "modules": [] } })",
         SIZE{tl_vst_editor::kEmptyPanelWidth, tl_vst_editor::kEmptyPanelHeight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixturePlugin plugin(c.json);
        ASSERT_NE(plugin.effect, nullptr);
        EXPECT_EQ(plugin.Size(), c.size);
        plugin.Open();
        // The whole panel fits: its scrolling window shows no bar.
        ASSERT_NE(plugin.Scroller(), nullptr);
        EXPECT_FALSE(plugin.Scroller()->HorizontalBarOn());
        EXPECT_FALSE(plugin.Scroller()->VerticalBarOn());
        ASSERT_EQ(plugin.window.Children().size(), 1u);
        EXPECT_EQ(plugin.window.Children()[0]->GetWindowRect(), (RECT{0, 0, c.size.cx, c.size.cy}));
        plugin.Close();
    }
}

std::size_t AllocatedBytes() {
#if defined(TL_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(PanelLayoutFixture, AHundredOpensAndClosesLeaveNothingBehind) {
    FixturePlugin plugin;
    plugin.Size();
    const int windows_before = CWndOb::InstanceCount();
    // The first rounds make what lives as long as the process (fonts, decoded skin images).
    for (int round = 0; round < 3; ++round) {
        plugin.Open();
        plugin.Close();
    }
    const std::size_t before = AllocatedBytes();
    for (int round = 0; round < 100; ++round) {
        plugin.Open();
        ASSERT_NE(plugin.Scroller(), nullptr);
        // Some input on the way, as a musician's would be.
        plugin.screen.WheelEvent(100, 100, -120, 0);
        plugin.screen.MouseEvent(Screen::Mouse::left_down, 30, 20, 0);
        plugin.screen.MouseEvent(Screen::Mouse::left_up, 30, 20, 0);
        plugin.Close();
        ASSERT_TRUE(plugin.window.Children().empty());
    }
    plugin.screen.Turn();
    const std::size_t after = AllocatedBytes();
    EXPECT_EQ(CWndOb::InstanceCount(), windows_before);
    EXPECT_EQ(plugin.Editor()->View().GetFocusedVisual(), nullptr);
    EXPECT_EQ(plugin.Editor()->View().GetCapturedVisual(), nullptr);
    // A leak of one panel per round would be far more than this.
    EXPECT_LT(after, before + 64 * 1024) << before << " -> " << after;
}

}  // namespace
