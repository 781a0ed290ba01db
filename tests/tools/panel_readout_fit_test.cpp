// A slider's readout narrower than its value shows the value rounded to what fits, with its
// sign and whole part, and the whole value again while it is being edited. Checked on the
// editor the plug-in itself builds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HeadlessEditorPlugin.h"
#include "panel/CMyEdit.h"
#include "panel/CMyView.h"
#include "panel/it_visual_ob.h"
#include "platform/Text.h"

namespace {

void CollectReadoutEdits(CVisualOb* visual, std::vector<CMyEdit*>& out) {
    if (auto* edit = dynamic_cast<CMyEdit*>(visual)) out.push_back(edit);
    std::unique_ptr<it_visual_ob> it(visual->NewChildIterator());
    if (it == nullptr) return;
    for (it->First(); !it->IsDone(); it->Next()) CollectReadoutEdits(it->Current(), out);
}

TEST(PanelReadoutFit, ANumberWiderThanTheReadoutLosesDecimalsNotItsSign) {
    const std::string project =
        R"({ "settings": { "unique_id": "TLrf", "panel": { "width": 200, "height": 120 } },
  "main": { "name": "Readout", "outputs": ["Left"], "modules": [
    { "id": "s", "type": "Slider", "name": "Level",
      "pins": { "Appearance": "Small Knob", "Lo Value": "-10", "Hi Value": "10", "Show Readout": "1" },
      "panel": { "x": 10, "y": 10, "width": 50, "height": 60 } } ],
  "parameters": [ { "name": "Level", "module": "s", "plug": "patchValue", "value": "-10", "host": true } ],
  "lines": [] } })";
    tl_test::HeadlessEditorPlugin plugin(u"/tmp/tl-readout-fit/Readout.so",
                                         "/tmp/tl-readout-fit/readout.json", project, RECT{0, 0, 300, 200});
    plugin.Call(effEditOpen, 0, &plugin.window);
    plugin.Call(effEditIdle);
    std::vector<CMyEdit*> edits;
    CollectReadoutEdits(&plugin.Editor()->View(), edits);
    ASSERT_EQ(edits.size(), 1u);
    CMyEdit& readout = *edits[0];
    const std::u16string whole = u"-10.000";
    // The box, five characters wide, is narrower than the whole value.
    ASSERT_GT(readout.GetFont()->GetTextExtent(whole).cx, readout.TextRoom());
    const std::u16string shown = readout.GetWindowText();
    EXPECT_LE(readout.GetFont()->GetTextExtent(shown).cx, readout.TextRoom());
    EXPECT_EQ(shown.substr(0, 3), u"-10") << platform::utf16_to_utf8(shown);
    EXPECT_LT(shown.size(), whole.size());
    EXPECT_DOUBLE_EQ(platform::parse_double(shown), -10.0);
    // Being edited, the box holds the whole value; left unchanged, the short reading returns
    // and the value stays.
    readout.SetFocus();
    EXPECT_EQ(readout.GetWindowText(), whole);
    plugin.window.SetFocus();
    EXPECT_EQ(readout.GetWindowText(), shown);
    plugin.Call(effEditClose);
}

}  // namespace
