// The in-process plug-in of the editor tests (HeadlessEditorPlugin.h) starts as a fresh plug-in
// in a fresh host whatever ran before it in the test program: a message box raised earlier
// where no instance was working (a document of an earlier test) is neither recorded for it nor
// shown as a notice over its editor, where it would cover the panel the test clicks.

#include <gtest/gtest.h>

#include <string>

#include "HeadlessEditorPlugin.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/EditorDialogs.h"
#include "support/TempDir.h"

namespace {

const char kGain[] = R"({ "settings": { "unique_id": "TLhp", "panel": { "width": 200, "height": 150 } },
  "main": { "name": "Fresh", "inputs": ["L"], "outputs": ["L"],
    "lines": [ { "from": "io:L", "to": "io:L" } ] } })";

TEST(HeadlessEditorPlugin, StartsWithoutTheMessagesOfTheTestsBeforeIt) {
    const std::string description = tl_test::ProcessTempDir() + "fresh.json";
    {
        // An earlier test's plug-in (it installs the editors' notice listener), then a box
        // raised with no instance working.
        tl_test::HeadlessEditorPlugin earlier(u"/tmp/tl-fresh/Earlier.so", description, kGain, RECT{0, 0, 200, 150});
        ASSERT_NE(earlier.effect, nullptr);
    }
    platform::set_message_box_echo(false);
    platform::message_box(u"left over by an earlier test");
    platform::set_message_box_echo(true);
    ASSERT_FALSE(platform::recorded_message_boxes().empty());

    tl_test::HeadlessEditorPlugin plugin(u"/tmp/tl-fresh/Fresh.so", description, kGain, RECT{0, 0, 200, 150});
    ASSERT_NE(plugin.effect, nullptr);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
    ASSERT_EQ(plugin.Call(effEditOpen, 0, &plugin.window), 1);
    plugin.Call(effEditIdle);
    EXPECT_EQ(editor_dialogs::OpenCount(plugin.Editor()->View().document), 0) << "a notice opened over the editor";
    plugin.Call(effEditClose);
}

}  // namespace
