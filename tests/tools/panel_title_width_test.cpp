// A module's title on the panel never widens the module's frame over the module beside it or
// past the panel's edge: a title wider than the room ends in an ellipsis. Checked on the editor the plug-in
// itself builds.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "HeadlessEditorPlugin.h"
#include "document/CDocOb.h"
#include "panel/CMyView.h"
#include "panel/control_frame_grab.h"
#include "panel/it_visual_ob.h"

namespace {

std::string TitleWidthProject(const std::string& title) {
    return R"({ "settings": { "unique_id": "TLtw", "panel": { "width": 300, "height": 120 } },
  "main": { "name": "Titles", "outputs": ["Left"], "modules": [
    { "id": "a", "type": "Slider", "name": ")" +
           title + R"(", "pins": { "Appearance": "Small Knob" },
      "panel": { "x": 10, "y": 10, "width": 50, "height": 40 } },
    { "id": "b", "type": "Slider", "name": ")" +
           title + R"(", "pins": { "Appearance": "Small Knob" },
      "panel": { "x": 80, "y": 10, "width": 50, "height": 40 } } ],
  "lines": [] } })";
}

void CollectTitleWidthFrames(CVisualOb* visual, std::vector<control_frame_grab*>& out) {
    if (auto* frame = dynamic_cast<control_frame_grab*>(visual)) out.push_back(frame);
    std::unique_ptr<it_visual_ob> it(visual->NewChildIterator());
    if (it == nullptr) return;
    for (it->First(); !it->IsDone(); it->Next()) CollectTitleWidthFrames(it->Current(), out);
}

// The panel rectangles of the two modules' frames, first module first.
std::vector<RECT> TitleWidthFrameRects(const std::string& title) {
    tl_test::HeadlessEditorPlugin plugin(u"/tmp/tl-title-width/Titles.so", "/tmp/tl-title-width/titles.json",
                                         TitleWidthProject(title), RECT{0, 0, 400, 300});
    plugin.Call(effEditOpen, 0, &plugin.window);
    plugin.Call(effEditIdle);
    std::vector<control_frame_grab*> frames;
    CollectTitleWidthFrames(&plugin.Editor()->View(), frames);
    std::vector<RECT> rects;
    for (control_frame_grab* f : frames) rects.push_back(f->GetRect());
    std::sort(rects.begin(), rects.end(), [](const RECT& l, const RECT& r) { return l.left < r.left; });
    plugin.Call(effEditClose);
    return rects;
}

TEST(PanelTitleWidth, ALongTitleKeepsTheFrameWhereAShortOneHasIt) {
    const std::vector<RECT> short_title = TitleWidthFrameRects("A");
    const std::vector<RECT> long_title =
        TitleWidthFrameRects("A title far wider than a small knob and its readout");
    ASSERT_EQ(short_title.size(), 2u);
    ASSERT_EQ(long_title.size(), 2u);
    // A long title may use the free room up to the next module to its right, or to the
    // panel's edge, never more.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(long_title[i].left, short_title[i].left);
        EXPECT_EQ(long_title[i].top, short_title[i].top);
        EXPECT_EQ(long_title[i].bottom, short_title[i].bottom);
        EXPECT_GE(long_title[i].right, short_title[i].right);
    }
    // What the frames hold (inside their 8-pixel margins, which may overlap) stays apart.
    const int margin = control_frame_grab::kMargin;
    EXPECT_LT(long_title[0].right - margin, long_title[1].left + margin);
    EXPECT_LE(long_title[1].right - margin, 300);
}

}  // namespace
