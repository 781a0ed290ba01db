// Dialogs over an open editor: shown only while the document's editor is open, modal to it,
// and cancelled (as Cancel would) when the editor closes, their windows gone on the next turn.
// A dialog larger than the editor is a window of its own, wholly on the desktop, with a veil
// over the editor that hands it the keys.

#include <gtest/gtest.h>

#include "panel/AssignControllerWindow.h"
#include "panel/OneParameterHost.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"
#include "shell/EditorDialogs.h"
#include "shell/dlg_vst_about.h"

namespace {

using platform::gfx::RECT;

struct Editor {
    platform::window::HeadlessScreen screen;
    platform::window::Window top;
    platform::window::Window view;
    int marker = 0;
    IDocument* document = reinterpret_cast<IDocument*>(&marker);  // a key only, never used
    explicit Editor(int width = 600, int height = 400) {
        top.CreateTopLevel(screen, RECT{0, 0, width, height}, platform::window::WS_VISIBLE);
        view.CreateChild(top, RECT{0, 0, width, height}, 0, platform::window::WS_VISIBLE);
    }
};

TEST(EditorDialogs, ClosingTheEditorCancelsItsDialogs) {
    Editor editor;
    OneParameterHost host;
    host.id = 0x04000000 | 300;
    // No editor yet: nothing is shown.
    EXPECT_FALSE(editor_dialogs::ShowAssignController(editor.document, host, 7));
    EXPECT_TRUE(host.clients.empty());

    editor_dialogs::RegisterEditor(editor.document, &editor.view);
    ASSERT_TRUE(editor_dialogs::ShowAssignController(editor.document, host, 7));
    auto* about = new dlg_vst_about();
    about->SetText(u"About this project");
    ASSERT_TRUE(editor_dialogs::Show(editor.document, about));
    EXPECT_EQ(editor_dialogs::OpenCount(editor.document), 2);
    EXPECT_EQ(editor.top.Children().size(), 3u);
    // A change made in the dialog is applied at once...
    auto* dialog = dynamic_cast<AssignControllerWindow*>(editor.top.Children()[1]);
    ASSERT_NE(dialog, nullptr);
    dialog->Logic().SelectKind(dlg_assign_controller::kRowCc);
    dialog->Logic().SelectControllerName(7);
    EXPECT_EQ(host.id, 0x02000007);
    // ... and the editor's close puts the opening value back.
    editor_dialogs::UnregisterEditor(editor.document);
    EXPECT_EQ(host.id, 0x04000000 | 300);
    EXPECT_TRUE(host.clients.empty());
    EXPECT_EQ(editor_dialogs::OpenCount(editor.document), 0);
    editor.screen.Turn();
    EXPECT_EQ(editor.top.Children().size(), 1u);
    EXPECT_FALSE(editor_dialogs::ShowAssignController(editor.document, host, 7));
}

// The about box shows the text and closes with OK (Return).
TEST(EditorDialogs, AboutBoxClosesWithOk) {
    Editor editor;
    editor_dialogs::RegisterEditor(editor.document, &editor.view);
    auto* about = new dlg_vst_about();
    about->SetText(u"TL Gain: a stereo gain with a clipper.");
    ASSERT_TRUE(editor_dialogs::Show(editor.document, about));
    EXPECT_EQ(about->Find(dlg_vst_about::kTextControl)->text, u"TL Gain: a stereo gain with a clipper.");
    editor.screen.Update();
    // The dialog's box is drawn over the panel: its caption bar in the middle of the editor.
    const RECT box = about->BoxRect();
    EXPECT_EQ(editor.screen.Pixel(editor.top, box.left + 40, box.top + 10), 0x2B5797u);
    editor.screen.KeyEvent(true, platform::window::VK_RETURN, false);
    editor.screen.Turn();
    EXPECT_EQ(editor_dialogs::OpenCount(editor.document), 0);
    EXPECT_EQ(editor.top.Children().size(), 1u);
    editor_dialogs::UnregisterEditor(editor.document);
}

// In a 200 x 120 editor each dialog is a top-level window of its own, wholly on the desktop;
// the editor is veiled (a press on it reaches no panel), the keys reaching the editor go to
// the dialog, and the dialog goes with its veil.
TEST(EditorDialogs, DialogsLargerThanTheEditorAreWindowsOfTheirOwn) {
    Editor editor(200, 120);
    editor_dialogs::RegisterEditor(editor.document, &editor.view);
    OneParameterHost host;
    host.id = -1;
    ASSERT_TRUE(editor_dialogs::ShowAssignController(editor.document, host, 7));
    auto& screen = editor.screen;
    ASSERT_EQ(screen.TopLevels().size(), 2u);
    auto* dialog = dynamic_cast<AssignControllerWindow*>(screen.TopLevels()[1]);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsOwnWindow());
    const RECT placed = dialog->GetWindowRect();
    const RECT desk = screen.DesktopArea();
    EXPECT_GE(placed.left, desk.left);
    EXPECT_GE(placed.top, desk.top);
    EXPECT_GT(placed.Width(), 200);
    EXPECT_GT(placed.Height(), 120);
    // The veil over the editor takes its presses and the keys the host gives the editor.
    ASSERT_EQ(editor.top.Children().size(), 2u);
    EXPECT_EQ(editor.top.ChildFromPoint(platform::gfx::POINT{100, 60}), editor.top.Children()[1]);
    screen.Update();
    EXPECT_EQ(screen.Pixel(editor.top, 100, 60), 0x808080u);
    EXPECT_EQ(screen.Pixel(*dialog, placed.Width() - 10, 10), 0x2B5797u);  // the caption, at the window's top
    // Keys move the kinds list to its last row, "Channel Pressure" (out of its view at first).
    editor.top.Children()[1]->SetFocus();
    EXPECT_EQ(screen.GetFocus(), dialog);
    screen.KeyEvent(true, platform::window::VK_END, false);
    EXPECT_EQ(host.id, static_cast<int32_t>(0x07000000));
    screen.KeyEvent(true, platform::window::VK_UP, false);
    EXPECT_EQ(host.id, static_cast<int32_t>(0x06000000));  // "Bender"
    // A press on OK, at its place in the dialog's own window.
    const platform::gfx::POINT ok = dialog->ClientToScreen(dialog->ControlCentre(AssignControllerWindow::kOk));
    screen.MouseEvent(platform::window::Screen::Mouse::left_down, ok.x, ok.y, 0);
    screen.MouseEvent(platform::window::Screen::Mouse::left_up, ok.x, ok.y, 0);
    screen.Turn();
    EXPECT_EQ(editor_dialogs::OpenCount(editor.document), 0);
    EXPECT_EQ(screen.TopLevels().size(), 1u);
    EXPECT_EQ(editor.top.Children().size(), 1u);
    EXPECT_EQ(host.id, static_cast<int32_t>(0x06000000));
    editor_dialogs::UnregisterEditor(editor.document);
}

}  // namespace
