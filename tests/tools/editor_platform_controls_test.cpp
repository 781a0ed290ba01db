// The controls the window layer draws (slider, push button, readouts, drop-down list, browse
// button, text field) in the editor the plug-in itself builds, on a headless screen:
// - a right click on each shows the panel's menu ("About...", which opens the about box); the
//   push button hands its menu to its parent, the others are their menu's target;
// - keys the host hands through the dispatcher with the modifier bits alone (no separate Shift
//   or Control keys) select, copy, paste and extend the selection in a readout.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessEditorPlugin.h"
#include "panel/CMyBrowseButton2.h"
#include "panel/CMyButton.h"
#include "panel/CMyCombobox.h"
#include "panel/CMyEdit.h"
#include "panel/CMySliderCtrl.h"
#include "panel/Ctl_Text.h"
#include "panel/it_visual_ob.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "platform/vst2/VstKeyCode.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/EditorDialogs.h"

#if defined(TL_EXAMPLES_DIR)

namespace {

using platform::window::Screen;

void CollectPlatformControls(CVisualOb* visual, std::vector<CVisualOb*>& out) {
    if (dynamic_cast<platform::window::Window*>(visual) != nullptr && dynamic_cast<CWndOb*>(visual) != nullptr)
        out.push_back(visual);
    std::unique_ptr<it_visual_ob> it(visual->NewChildIterator());
    if (it == nullptr) return;
    for (it->First(); !it->IsDone(); it->Next()) CollectPlatformControls(it->Current(), out);
}

std::string ReadPlatformControlsExample(const char* name) {
    std::vector<uint8_t> bytes;
    platform::read_file(std::string(TL_EXAMPLES_DIR) + "/" + name, bytes);
    return std::string(bytes.begin(), bytes.end());
}

bool IsTextEntryField(CVisualOb* v) {
    auto* e = dynamic_cast<CMyEdit*>(v);
    return e != nullptr && dynamic_cast<Ctl_Text*>(e->GetParameter()) != nullptr;
}

TEST(EditorPlatformControls, ARightClickOnEachShowsThePanelsMenu) {
    tl_test::HeadlessEditorPlugin plugin(u"/tmp/tl-platform-controls/Gallery.so",
                                         std::string(TL_EXAMPLES_DIR) + "/panel-gallery.json",
                                         ReadPlatformControlsExample("panel-gallery.json"), RECT{0, 0, 580, 640});
    ASSERT_EQ(plugin.Call(effEditOpen, 0, &plugin.window), 1);
    plugin.Call(effEditIdle);
    std::vector<CVisualOb*> controls;
    CollectPlatformControls(&plugin.Editor()->View(), controls);
    const struct Case {
        const char* what;
        std::function<bool(CVisualOb*)> is;
        bool menu_to_parent;
    } kCases[] = {
        {"Plain Slider", [](CVisualOb* v) { return dynamic_cast<CMySliderCtrl*>(v) != nullptr; }, false},
        {"Plain Button", [](CVisualOb* v) { return dynamic_cast<CMyButton*>(v) != nullptr; }, true},
        {"a slider's readout",
         [](CVisualOb* v) { return dynamic_cast<CMyEdit*>(v) != nullptr && !IsTextEntryField(v); }, false},
        {"the drop-down list", [](CVisualOb* v) { return dynamic_cast<CMyCombobox*>(v) != nullptr; }, false},
        {"the browse button", [](CVisualOb* v) { return dynamic_cast<CMyBrowseButton2*>(v) != nullptr; }, false},
        {"a Text Entry field", IsTextEntryField, false},
    };
    auto& screen = plugin.screen;
    IDocument* document = plugin.Editor()->View().document;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CVisualOb* control = nullptr;
        for (CVisualOb* v : controls)
            if (control == nullptr && c.is(v)) control = v;
        ASSERT_NE(control, nullptr);
        const RECT r = control->GetRect();
        // Near the top: the text entries' fields reach below the module's place, where the
        // panel behind them is what a point hits.
        const POINT at = control->ToScreen(r.Width() / 2, 3);
        ASSERT_EQ(screen.WindowFromPoint(at), dynamic_cast<platform::window::Window*>(control));
        // First dismissed: the menu's target stays for a look.
        const std::size_t shown = screen.ShownMenus().size();
        screen.SetMenuScript([](const platform::window::PopupMenu&, int, int) { return 0; });
        screen.MouseEvent(Screen::Mouse::right_down, at.x, at.y, platform::window::MK_RBUTTON);
        screen.MouseEvent(Screen::Mouse::right_up, at.x, at.y, 0);
        ASSERT_EQ(screen.ShownMenus().size(), shown + 1);
        EXPECT_NE(screen.ShownMenus().back().FindCommand(u"About..."), 0);
        CVisualOb* target = control->GetMenuTarget();
        if (c.menu_to_parent) {
            bool above = false;
            for (CVisualOb* v = control->GetParent(); v != nullptr; v = v->GetParent()) above = above || v == target;
            EXPECT_TRUE(above) << "the menu's target is one of the button's parents";
        } else {
            EXPECT_EQ(target, control);
        }
        // Then "About..." chosen: the about box opens; Escape closes it.
        screen.SetMenuScript([](const platform::window::PopupMenu& menu, int, int) { return menu.FindCommand(u"About..."); });
        screen.MouseEvent(Screen::Mouse::right_down, at.x, at.y, platform::window::MK_RBUTTON);
        screen.MouseEvent(Screen::Mouse::right_up, at.x, at.y, 0);
        screen.Turn();
        EXPECT_EQ(editor_dialogs::OpenCount(document), 1);
        screen.KeyEvent(true, platform::window::VK_ESCAPE, false);
        screen.KeyEvent(false, platform::window::VK_ESCAPE, false);
        screen.Turn();
        EXPECT_EQ(editor_dialogs::OpenCount(document), 0);
    }
    plugin.Call(effEditClose);
}

// Keys as a host that sends no separate modifier keys hands them over: the character, the
// named key and the modifier bits (Shift 1, Control 8).
struct HostKeysWithModifiers : ::testing::Test {
    static constexpr std::int32_t kShift = vst_key::kModifierShift, kControl = vst_key::kModifierControl;
    tl_test::HeadlessEditorPlugin plugin{
        u"/tmp/tl-host-key-modifiers/Keys.so", "/tmp/tl-host-key-modifiers/keys.json",
        R"({ "settings": { "unique_id": "TLkm", "panel": { "width": 200, "height": 120 } },
  "main": { "name": "Keys", "outputs": ["Left"], "modules": [
    { "id": "s", "type": "Slider", "name": "Level",
      "pins": { "Appearance": "Small Knob", "Lo Value": "0", "Hi Value": "10000", "Show Readout": "1" },
      "panel": { "x": 10, "y": 10, "width": 90, "height": 60 } } ],
  "parameters": [ { "name": "Level", "module": "s", "plug": "patchValue", "value": "5", "host": true } ],
  "lines": [] } })",
        RECT{0, 0, 300, 200}};
    CMyEdit* readout = nullptr;

    void SetUp() override {
        ASSERT_EQ(plugin.Call(effEditOpen, 0, &plugin.window), 1);
        plugin.Call(effEditIdle);
        std::vector<CVisualOb*> controls;
        CollectPlatformControls(&plugin.Editor()->View(), controls);
        for (CVisualOb* v : controls)
            if (auto* e = dynamic_cast<CMyEdit*>(v)) readout = e;
        ASSERT_NE(readout, nullptr);
        const RECT r = readout->GetRect();
        const POINT at = readout->ToScreen(r.Width() / 2, r.Height() / 2);
        plugin.screen.MouseEvent(Screen::Mouse::left_down, at.x, at.y, platform::window::MK_LBUTTON);
        plugin.screen.MouseEvent(Screen::Mouse::left_up, at.x, at.y, 0);
    }
    void TearDown() override { plugin.Call(effEditClose); }

    // A press and a release through the dispatcher; answers whether the press was taken.
    bool key(std::int32_t character, std::int32_t named, std::int32_t modifiers = 0) {
        AEffect* e = plugin.effect;
        const bool taken =
            e->dispatcher(e, effEditKeyDown, character, named, nullptr, static_cast<float>(modifiers)) != 0;
        e->dispatcher(e, effEditKeyUp, character, named, nullptr, static_cast<float>(modifiers));
        return taken;
    }
    void type(const char* text) {
        for (const char* c = text; *c != 0; ++c) key(*c, 0);
    }
};

TEST_F(HostKeysWithModifiers, SelectCopyPasteAndShiftSelectionActInAReadout) {
    const struct Case {
        const char* what;
        std::function<void(HostKeysWithModifiers&)> keys;
        double value;
    } kCases[] = {
        {"Ctrl+A selects all: the 7 replaces the 1",
         [](HostKeysWithModifiers& t) {
             t.type("1");
             t.key('a', 0, kControl);
             t.type("7");
         },
         7.0},
        {"Ctrl+C then Ctrl+V after the text doubles it",
         [](HostKeysWithModifiers& t) {
             t.key('a', 0, kControl);
             t.type("12");
             t.key('a', 0, kControl);
             t.key('c', 0, kControl);
             t.key(0, vst_key::kEnd);
             t.key('v', 0, kControl);
         },
         1212.0},
        {"Shift+Left twice selects the last two digits",
         [](HostKeysWithModifiers& t) {
             t.key('a', 0, kControl);
             t.type("123");
             t.key(0, vst_key::kLeft, kShift);
             t.key(0, vst_key::kLeft, kShift);
             t.type("9");
         },
         19.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The readout has the keys (a click gave it the focus, and Return gives it again).
        readout->SetFocus();
        c.keys(*this);
        EXPECT_TRUE(key('\r', vst_key::kReturn));
        EXPECT_DOUBLE_EQ(platform::parse_double(readout->GetWindowText()), c.value)
            << platform::utf16_to_utf8(readout->GetWindowText());
    }
}

}  // namespace

#endif
