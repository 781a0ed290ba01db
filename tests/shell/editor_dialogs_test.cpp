// Dialogs over an open editor: shown only while the document's editor is open, modal to it,
// and cancelled (as Cancel would) when the editor closes, their windows gone on the next turn.
// A dialog larger than the editor is a window of its own, wholly on the desktop, with a veil
// over the editor that hands it the keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/AssignControllerWindow.h"
#include "panel/OneParameterHost.h"
#include "platform/Text.h"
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

// A long about text scrolls: the frame shows its first lines with a bar beside them; the wheel
// over the text, the keys and the bar's arrow move it (the frame then shows other lines), and
// it stops at either end. A short text has no bar; a huge one is laid out only as far as a
// long scroll goes.
TEST(EditorDialogs, AboutBoxScrollsALongText) {
    using platform::window::Screen;
    Editor editor;
    editor_dialogs::RegisterEditor(editor.document, &editor.view);
    auto* about = new dlg_vst_about();
    std::u16string text;
    for (int i = 1; i <= 40; ++i) text += u"Line " + platform::utf8_to_utf16(std::to_string(i)) + u"\n";
    about->SetText(text);
    ASSERT_TRUE(editor_dialogs::Show(editor.document, about));
    auto& screen = editor.screen;
    const int id = dlg_vst_about::kTextControl;
    ASSERT_EQ(about->NoteLineCount(id), 40);
    const int rows = about->NoteRowsShown(id);
    EXPECT_GT(rows, 5);
    EXPECT_LT(rows, 40);
    ASSERT_NE(about->NoteBar(), nullptr);
    const RECT box = about->BoxRect();
    const RECT frame = about->Find(id)->rect;
    auto text_area = [&] {
        screen.Update();
        const std::vector<std::uint32_t> all = screen.Snapshot(editor.top);
        std::vector<std::uint32_t> part;
        const int w = editor.top.GetClientRect().Width();
        for (int y = box.top + frame.top; y < box.top + frame.bottom; ++y)
            for (int x = box.left + frame.left; x < box.left + frame.right; ++x)
                part.push_back(all[static_cast<std::size_t>(y) * w + x]);
        return part;
    };
    const std::vector<std::uint32_t> first = text_area();
    const platform::gfx::POINT centre = about->ControlCentre(id);
    screen.WheelEvent(centre.x, centre.y, -120, 0);
    const std::vector<std::uint32_t> wheeled = text_area();
    EXPECT_NE(wheeled, first) << "the wheel scrolls the text";
    screen.KeyEvent(true, platform::window::VK_END, false);
    const std::vector<std::uint32_t> last = text_area();
    EXPECT_NE(last, wheeled);
    EXPECT_EQ(about->NoteBar()->GetPosition(), 40 - rows);
    screen.KeyEvent(true, platform::window::VK_DOWN, false);
    EXPECT_EQ(text_area(), last) << "the end stays the end";
    // The bar's up arrow: one line back.
    platform::window::ScrollBar& bar = *about->NoteBar();
    const platform::gfx::POINT arrow = bar.ClientToScreen(platform::gfx::POINT{bar.GetClientRect().Width() / 2, 3});
    screen.MouseEvent(Screen::Mouse::left_down, arrow.x, arrow.y, platform::window::MK_LBUTTON);
    screen.MouseEvent(Screen::Mouse::left_up, arrow.x, arrow.y, 0);
    EXPECT_EQ(bar.GetPosition(), 40 - rows - 1);
    screen.KeyEvent(true, platform::window::VK_HOME, false);
    EXPECT_EQ(text_area(), first);
    EXPECT_EQ(bar.GetPosition(), 0);
    // Return is still OK.
    screen.KeyEvent(true, platform::window::VK_RETURN, false);
    screen.Turn();
    EXPECT_EQ(editor_dialogs::OpenCount(editor.document), 0);

    auto* short_about = new dlg_vst_about();
    short_about->SetText(u"One line.");
    ASSERT_TRUE(editor_dialogs::Show(editor.document, short_about));
    EXPECT_EQ(short_about->NoteLineCount(id), 1);
    EXPECT_EQ(short_about->NoteBar(), nullptr);
    std::u16string huge;
    for (int i = 0; i < 100000; ++i) huge += u"x\n";
    short_about->SetText(huge);
    EXPECT_LE(short_about->NoteLineCount(id), 5000);
    EXPECT_NE(short_about->NoteBar(), nullptr);
    editor_dialogs::UnregisterEditor(editor.document);
    screen.Turn();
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
