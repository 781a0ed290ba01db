// A SoundFont module on the editor the plug-in itself builds, headless, with a small bank
// loaded: its title is centred on the module's place on the panel whatever the place's width
// (the rows need 100 pixels: a narrower place keeps them and their menu arrows whole), and a
// place that the panel holds, title included, gives no scroll bars. Checked on the drawn
// pixels: the title's text, and the rows' text and arrows in the tty colour.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessEditorPlugin.h"
#include "panel/CUGWndTitle.h"
#include "panel/CVisualOb.h"
#include "panel/ScrollDecorator.h"
#include "panel/it_visual_ob.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "tests/modules/signal/soundfont_image.h"

namespace {

constexpr int kPanelWidth = 220, kPanelHeight = 94;

// One player at (10, 10) in a 220 x 94 panel, on `bank`.
std::string SoundfontProject(const std::string& bank, int width) {
    return R"({ "settings": { "unique_id": "TLst", "synth": true, "panel": { "width": 220, "height": 94 } },
  "main": { "name": "SoundFont Title", "inputs": [{"name": "MIDI", "type": "midi"}], "outputs": ["Left", "Right"],
    "modules": [ { "id": "sf", "type": "Soundfont Player", "name": "Piano", "pins": { "File Name": ")" +
           bank + R"(" },
      "panel": { "x": 10, "y": 10, "width": )" +
           std::to_string(width) + R"(, "height": 74 } } ],
    "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:Left" },
               { "from": "sf:Right Out", "to": "io:Right" } ] } })";
}

int brightness(std::uint32_t rgb) { return static_cast<int>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)); }

// The tty font's green.
bool tty_green(std::uint32_t rgb) {
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return g > r + 60 && g > b + 60;
}

template <class T>
T* Find(CVisualOb* visual) {
    if (auto* found = dynamic_cast<T*>(visual)) return found;
    std::unique_ptr<it_visual_ob> it(visual->NewChildIterator());
    if (it == nullptr) return nullptr;
    for (it->First(); !it->IsDone(); it->Next())
        if (T* found = Find<T>(it->Current())) return found;
    return nullptr;
}

TEST(SoundfontPanelTitle, TheTitleIsCentredOnThePlaceAndThePanelFitsInIt) {
    const std::filesystem::path bank = std::filesystem::path(tl_test::ProcessTempDir()) / "soundfont-title.sf2";
    tl_test::WriteFileBytes(bank, sf_image::SmallBank().Build());
    for (int width : {60, 100, 106, 200}) {
        SCOPED_TRACE(width);
        tl_test::HeadlessEditorPlugin plugin(u"/tmp/tl-soundfont-title/Title.so", "/tmp/tl-soundfont-title/title.json",
                                             SoundfontProject(bank.string(), width),
                                             RECT{0, 0, kPanelWidth, kPanelHeight});
        plugin.Call(effMainsChanged, 1);  // the engine is built, and the bank loaded with it
        plugin.Call(effEditOpen, 0, &plugin.window);
        plugin.Call(effEditIdle);
        plugin.screen.Update();
        CVisualOb& view = plugin.Editor()->View();
        const ScrollDecorator* scroller = Find<ScrollDecorator>(&view);
        ASSERT_NE(scroller, nullptr);
        EXPECT_FALSE(scroller->VerticalBarOn());
        EXPECT_FALSE(scroller->HorizontalBarOn());
        CUGWndTitle* title = Find<CUGWndTitle>(&view);
        ASSERT_NE(title, nullptr);
        // The title's row in the view, and the text in it: the pixels far brighter than the
        // panel's (slightly shaded) backdrop at the row's start.
        const POINT at = title->MapPointTo(&view, POINT{0, 0});
        const RECT r = title->GetRect();
        const std::uint32_t backdrop = plugin.screen.Pixel(plugin.window, 2, at.y + r.Height() / 2);
        int left = kPanelWidth, right = -1;
        for (int y = at.y; y < at.y + r.Height(); ++y)
            for (int x = 0; x < kPanelWidth; ++x)
                if (brightness(plugin.screen.Pixel(plugin.window, x, y)) > brightness(backdrop) + 150) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_LT(left, right) << "no title drawn";
        EXPECT_NEAR((left + right + 1) / 2.0, 10 + std::max(width, 100) / 2.0, 1.5);
        // Below it the rows, with the menu arrows (8 pixels wide, 92 pixels into the rows) whole.
        int rows_right = -1;
        for (int y = at.y + r.Height(); y < kPanelHeight; ++y)
            for (int x = 0; x < kPanelWidth; ++x)
                if (tty_green(plugin.screen.Pixel(plugin.window, x, y))) rows_right = std::max(rows_right, x);
        EXPECT_GE(rows_right, 10 + 99) << "the arrows are cut";
        EXPECT_LE(rows_right, 10 + 100);
        plugin.Call(effEditClose);
        plugin.Call(effMainsChanged, 0);
    }
}

}  // namespace
