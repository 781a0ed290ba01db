// A SoundFont module's title is centred on the module's place on the panel, whatever the
// place's width (the drawn area is 100 pixels wide by default). Checked on the editor the
// plug-in itself builds, headless: the title's text pixels.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HeadlessEditorPlugin.h"
#include "panel/CUGWndTitle.h"
#include "panel/CVisualOb.h"
#include "panel/it_visual_ob.h"

namespace {

std::string SoundfontProject(int width) {
    return R"({ "settings": { "unique_id": "TLst", "synth": true, "panel": { "width": 320, "height": 120 } },
  "main": { "name": "SoundFont Title", "inputs": [{"name": "MIDI", "type": "midi"}], "outputs": ["Left", "Right"],
    "modules": [ { "id": "sf", "type": "Soundfont Player", "name": "Piano",
      "panel": { "x": 10, "y": 10, "width": )" +
           std::to_string(width) + R"(, "height": 80 } } ],
    "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:Left" },
               { "from": "sf:Right Out", "to": "io:Right" } ] } })";
}

int brightness(std::uint32_t rgb) { return static_cast<int>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)); }

CUGWndTitle* FindTitle(CVisualOb* visual) {
    if (auto* title = dynamic_cast<CUGWndTitle*>(visual)) return title;
    std::unique_ptr<it_visual_ob> it(visual->NewChildIterator());
    if (it == nullptr) return nullptr;
    for (it->First(); !it->IsDone(); it->Next())
        if (CUGWndTitle* found = FindTitle(it->Current())) return found;
    return nullptr;
}

TEST(SoundfontPanelTitle, TheTitleIsCentredOnTheModulesPlace) {
    for (int width : {100, 106, 200}) {
        SCOPED_TRACE(width);
        tl_test::HeadlessEditorPlugin plugin(u"/tmp/tl-soundfont-title/Title.so", "/tmp/tl-soundfont-title/title.json",
                                             SoundfontProject(width), RECT{0, 0, 320, 120});
        plugin.Call(effEditOpen, 0, &plugin.window);
        plugin.Call(effEditIdle);
        plugin.screen.Update();
        CVisualOb& view = plugin.Editor()->View();
        CUGWndTitle* title = FindTitle(&view);
        ASSERT_NE(title, nullptr);
        // The title's row in the view, and the text in it: the pixels far brighter than the
        // panel's (slightly shaded) backdrop at the row's start.
        const POINT at = title->MapPointTo(&view, POINT{0, 0});
        const RECT r = title->GetRect();
        const std::uint32_t backdrop = plugin.screen.Pixel(plugin.window, 2, at.y + r.Height() / 2);
        int left = 320, right = -1;
        for (int y = at.y; y < at.y + r.Height(); ++y)
            for (int x = 0; x < 320; ++x)
                if (brightness(plugin.screen.Pixel(plugin.window, x, y)) > brightness(backdrop) + 150) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_LT(left, right) << "no title drawn";
        EXPECT_NEAR((left + right + 1) / 2.0, 10 + width / 2.0, 1.5);
        plugin.Call(effEditClose);
    }
}

}  // namespace
