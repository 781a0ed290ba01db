// The Assign Controller and Patch Copy dialogs' logic, driven as the user drives their
// controls: the kind and number an id shows, the id a choice writes (at once), the template's
// two forms, Cancel putting everything back; the ranges of programs a copy reaches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "document/CUG_with_patches.h"
#include "document/values/IGuiHost.h"
#include "panel/dlg_assign_controller.h"
#include "panel/dlg_patch_mgr.h"
#include "panel/AssignControllerWindow.h"
#include "panel/OneParameterHost.h"
#include "panel/PatchCopyWindow.h"
#include "platform/Text.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"
#include "registry/InterfaceObject.h"

namespace {

using platform::gfx::POINT;
using platform::gfx::RECT;

constexpr int32_t Id(int32_t kind, int32_t number) {
    return static_cast<int32_t>((static_cast<uint32_t>(kind) << 24) | static_cast<uint32_t>(number));
}

// What opening shows for each kind of id.
TEST(AssignControllerDialog, OpeningShowsKindNumberAndControls) {
    const struct {
        int32_t id;
        int row;
        int32_t number;
        bool names, number_field, sysex;
        int32_t range_high;
    } kCases[] = {
        {-1, 0, 0, false, false, false, 16383},
        {Id(2, 7), 1, 7, true, false, false, 16383},
        {Id(4, 300), 3, 300, false, true, false, 16383},
        {Id(3, 16383), 2, 16383, false, true, false, 16383},
        {Id(5, 0), 4, 0, false, false, true, 16383},
        {Id(21, 0x1C5), 8, 0x45, false, true, false, 127},
        {Id(6, 12), 12, 0, false, false, false, 16383},
        {Id(27, 3), 11, 0, false, false, false, 16383},
    };
    for (const auto& c : kCases) {
        OneParameterHost host;
        host.id = c.id;
        dlg_assign_controller dialog(&host, 7);
        dialog.Open();
        EXPECT_EQ(dialog.Row(), c.row) << std::hex << c.id;
        EXPECT_EQ(dialog.Number(), c.number) << std::hex << c.id;
        EXPECT_EQ(dialog.NameListShown(), c.names) << std::hex << c.id;
        EXPECT_EQ(dialog.NumberShown(), c.number_field) << std::hex << c.id;
        EXPECT_EQ(dialog.TemplateShown(), c.sysex) << std::hex << c.id;
        EXPECT_EQ(dialog.RangeHigh(), c.range_high) << std::hex << c.id;
        EXPECT_EQ(host.writes, 0) << "opening writes nothing";
    }
}

// Choices write the id at once; OK keeps it.
TEST(AssignControllerDialog, ChoicesWriteTheIdAtOnce) {
    OneParameterHost host;
    dlg_assign_controller dialog(&host, 7);
    dialog.Open();
    dialog.SelectKind(dlg_assign_controller::kRowCc);
    dialog.SelectControllerName(7);  // "7 - Volume"
    EXPECT_EQ(host.id, 0x02000007);
    dialog.Ok();
    EXPECT_TRUE(dialog.Closed());
    EXPECT_EQ(host.id, 0x02000007);

    const struct {
        int row;
        int32_t number;
        int32_t id;
    } kCases[] = {
        {dlg_assign_controller::kRowNrpn, 300, Id(4, 300)},
        {dlg_assign_controller::kRowRpn, 20000, Id(3, 16383)},  // held to the range
        {5, 200, Id(24, 127)},                                  // per-key: 0-127
        {12, 55, Id(6, 0)},                                      // Bender has no number
        {dlg_assign_controller::kRowNone, 9, static_cast<int32_t>(0xFF000000)},
    };
    for (const auto& c : kCases) {
        OneParameterHost h;
        dlg_assign_controller d(&h, 7);
        d.Open();
        d.SelectKind(c.row);
        d.SetNumber(c.number);
        EXPECT_EQ(h.id, c.id) << c.row;
    }
}

// A template is stored upper case without blanks and shown in pairs, each followed by a
// blank; a change made elsewhere shows at once.
TEST(AssignControllerDialog, TemplateIsNormalisedAndShownInPairs) {
    OneParameterHost host;
    {
        dlg_assign_controller dialog(&host, 7);
        dialog.Open();
        dialog.SelectKind(dlg_assign_controller::kRowSysex);
        EXPECT_TRUE(dialog.TemplateShown());
        dialog.SetTemplateText(u"f0 41 10");
        dialog.Ok();
    }
    EXPECT_EQ(host.sysex, u"F04110");
    EXPECT_EQ(host.id, Id(5, 0));
    dlg_assign_controller again(&host, 7);
    again.Open();
    EXPECT_EQ(again.ShownTemplate(), u"F0 41 10 ");
    host.ChangeElsewhere(Id(4, 12));
    EXPECT_EQ(again.Row(), dlg_assign_controller::kRowNrpn);
    EXPECT_EQ(again.Number(), 12);
}

// Cancel after changes puts back the id and template of the opening, though each change
// was written meanwhile; the dialog leaves the host's clients when it ends.
TEST(AssignControllerDialog, CancelRestoresEveryField) {
    OneParameterHost host;
    host.id = Id(4, 300);
    host.sysex = u"F07E";
    {
        dlg_assign_controller dialog(&host, 7);
        dialog.Open();
        dialog.SelectKind(dlg_assign_controller::kRowSysex);
        dialog.SetTemplateText(u"f0 43");
        EXPECT_EQ(host.id, Id(5, 0));
        EXPECT_EQ(host.sysex, u"F043");
        dialog.SelectKind(dlg_assign_controller::kRowCc);
        dialog.SelectControllerName(10);
        EXPECT_EQ(host.id, Id(2, 10));
        dialog.Cancel();
        EXPECT_TRUE(dialog.Closed());
        EXPECT_EQ(host.id, Id(4, 300));
        EXPECT_EQ(host.sysex, u"F07E");
        EXPECT_EQ(dialog.Row(), dlg_assign_controller::kRowNrpn);
        EXPECT_EQ(dialog.Number(), 300);
    }
    EXPECT_TRUE(host.clients.empty());
}

// A module with programs that records the copies asked of it.
class RecordingModule : public CUG_with_patches {
public:
    int32_t GetCurrentProgram() override { return current; }
    void CopyPrograms(int32_t first, int32_t last) override { copies.emplace_back(first, last); }
    int32_t current = 0;
    std::vector<std::pair<int32_t, int32_t>> copies;
};

// The range (1-based as typed) and the 0-based copies asked of the module.
TEST(PatchCopyDialog, CopiesAroundTheCurrentProgram) {
    using copies = std::vector<std::pair<int32_t, int32_t>>;
    const struct {
        int32_t current;
        const char16_t* first;
        const char16_t* last;
        copies expected;
    } kCases[] = {
        {5, u"1", u"10", {{0, 4}, {6, 9}}},  // around program 6 (1-based), never onto it
        {5, u"10", u"7", {{6, 9}}},          // backwards
        {5, u"6", u"6", {}},                 // only the current program: nothing
        {5, u"6", u"8", {{6, 7}}},
        {0, u"1", u"128", {{1, 127}}},
        {127, u"120", u"128", {{119, 126}}},
    };
    for (const auto& c : kCases) {
        RecordingModule module;
        module.current = c.current;
        dlg_patch_mgr dialog(&module);
        dialog.Open();
        dialog.SetFirstText(c.first);
        dialog.SetLastText(c.last);
        EXPECT_TRUE(dialog.Copy()) << c.current;
        EXPECT_TRUE(dialog.Closed());
        EXPECT_EQ(module.copies, c.expected) << c.current << " " << static_cast<char>(c.first[0]);
    }
}

// Opening proposes the next program; a field outside 1-128 keeps the dialog open and copies
// nothing; Cancel copies nothing.
TEST(PatchCopyDialog, FieldsAreValidated) {
    RecordingModule module;
    module.current = 5;
    dlg_patch_mgr dialog(&module);
    dialog.Open();
    EXPECT_EQ(dialog.FirstText(), u"7");
    EXPECT_EQ(dialog.LastText(), u"7");
    for (const char16_t* bad : {u"0", u"129", u"", u"x", u"-3", u"99999999999", u"1.5"}) {
        dialog.SetFirstText(bad);
        dialog.SetLastText(u"9");
        EXPECT_FALSE(dialog.Copy()) << static_cast<int>(bad[0]);
        EXPECT_FALSE(dialog.Closed());
        EXPECT_FALSE(dialog.Error().empty());
    }
    EXPECT_TRUE(module.copies.empty());
    dialog.Cancel();
    EXPECT_TRUE(dialog.Closed());
    EXPECT_TRUE(module.copies.empty());
}

// An editor on the headless screen: the host's window and the view window in it.
struct HeadlessEditor {
    platform::window::HeadlessScreen screen;
    platform::window::Window top;
    platform::window::Window view;
    HeadlessEditor() {
        using namespace platform::window;
        top.CreateTopLevel(screen, RECT{0, 0, 500, 340}, WS_VISIBLE);
        view.CreateChild(top, RECT{0, 0, 500, 340}, 0, WS_VISIBLE);
    }
    void Click(POINT p) {
        using platform::window::Screen;
        screen.MouseEvent(Screen::Mouse::left_down, p.x, p.y, platform::window::MK_LBUTTON);
        screen.MouseEvent(Screen::Mouse::left_up, p.x, p.y, 0);
        screen.Turn();
    }
    void Type(const std::u16string& text) {
        for (char16_t c : text) screen.CharEvent(c);
        screen.Turn();
    }
};

// The Assign Controller window operated by clicks and keys: it covers the editor (a click on
// the panel's area reaches the dialog's window, not the view), the kind and name lists, the
// number field and the template field drive the parameter, OK and Cancel close it.
TEST(AssignControllerWindowTest, ClicksAndKeysDriveTheParameter) {
    const struct {
        const char* what;
        std::vector<int> kinds;      // rows clicked in the kind list, in order
        int name;                    // a row of the name list clicked, or -1
        std::u16string number;       // typed into the number field (after a click on it)
        std::u16string sysex;        // typed into the template field
        bool cancel;
        int32_t id;
        std::u16string stored;
    } kCases[] = {
        {"CC 7 by the lists", {dlg_assign_controller::kRowCc}, 7, u"", u"", false, 0x02000007, u"F07E"},
        {"NRPN typed", {dlg_assign_controller::kRowNrpn}, -1, u"300", u"", false, Id(4, 300), u"F07E"},
        {"template typed", {dlg_assign_controller::kRowSysex}, -1, u"", u"f0 41 10", false, Id(5, 0), u"F04110"},
        {"cancel after changes", {dlg_assign_controller::kRowSysex, dlg_assign_controller::kRowCc}, 10, u"", u"", true,
         Id(3, 5), u"F07E"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        HeadlessEditor editor;
        OneParameterHost host;
        host.id = Id(3, 5);
        host.sysex = u"F07E";
        auto* dialog = new AssignControllerWindow(&host, 7);
        ASSERT_TRUE(dialog->ShowOver(editor.view));
        bool closed = false;
        dialog->SetCloseCallback([&](DialogWindow&) { closed = true; });
        // Modal to the editor: the panel's whole area belongs to the dialog's window.
        EXPECT_EQ(editor.screen.WindowFromPoint(POINT{5, 5}), dialog);
        EXPECT_EQ(dialog->Logic().Row(), dlg_assign_controller::kRowRpn);
        for (int row : c.kinds) editor.Click(dialog->ListRowPoint(AssignControllerWindow::kKindList, row));
        if (c.name >= 0) editor.Click(dialog->ListRowPoint(AssignControllerWindow::kNameList, c.name));
        if (!c.number.empty()) {
            editor.Click(dialog->ControlCentre(AssignControllerWindow::kNumber));
            for (int i = 0; i < 6; ++i) editor.screen.KeyEvent(true, platform::window::VK_BACK, false);
            editor.Type(c.number);
        }
        if (!c.sysex.empty()) {
            editor.Click(dialog->ControlCentre(AssignControllerWindow::kTemplate));
            for (int i = 0; i < 8; ++i) editor.screen.KeyEvent(true, platform::window::VK_BACK, false);
            editor.Type(c.sysex);
        }
        editor.Click(dialog->ControlCentre(c.cancel ? AssignControllerWindow::kCancel : AssignControllerWindow::kOk));
        EXPECT_TRUE(closed);
        EXPECT_EQ(host.id, c.id);
        EXPECT_EQ(host.sysex, c.stored);
        EXPECT_TRUE(host.clients.empty());
        EXPECT_TRUE(editor.view.Children().empty());
        EXPECT_EQ(editor.top.Children().size(), 1u);  // only the view: the dialog is gone
    }
}

// The number field shows the number that applies once it is left (Tab, or a click on a list):
// blanks around the digits are allowed, a text that is no number applies nothing (the number
// typed before it stays), a number past the kind's range applies its highest.
TEST(AssignControllerWindowTest, NumberFieldShowsTheNumberThatApplies) {
    const struct {
        std::u16string typed;
        int row;
        bool leave_by_tab;  // else by a click on the kind list's current row
        int32_t applied;
    } kCases[] = {
        {u" 7", dlg_assign_controller::kRowNrpn, true, 7},
        {u"12abc", dlg_assign_controller::kRowNrpn, true, 12},
        {u"0x10", dlg_assign_controller::kRowNrpn, true, 0},
        {u"42 ", dlg_assign_controller::kRowRpn, false, 42},
        {u"99999", dlg_assign_controller::kRowNrpn, true, 16383},
        {u"300", dlg_assign_controller::kRowNrpn + 2, true, 127},  // Poly Trigger: keys 0 to 127
        {u"-5", dlg_assign_controller::kRowNrpn, false, 5},  // a sign is no number: the 5 before stays
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.typed));
        HeadlessEditor editor;
        OneParameterHost host;
        host.id = Id(3, 5);
        auto* dialog = new AssignControllerWindow(&host, 7);
        ASSERT_TRUE(dialog->ShowOver(editor.view));
        editor.Click(dialog->ListRowPoint(AssignControllerWindow::kKindList, c.row));
        editor.Click(dialog->ControlCentre(AssignControllerWindow::kNumber));
        for (int i = 0; i < 6; ++i) editor.screen.KeyEvent(true, platform::window::VK_BACK, false);
        editor.Type(c.typed);
        const int32_t kind = dlg_assign_controller::kRows[c.row].kind;
        EXPECT_EQ(host.id, Id(kind, c.applied));
        if (c.leave_by_tab) {
            editor.screen.KeyEvent(true, platform::window::VK_TAB, false);
            editor.screen.Turn();
        } else {
            editor.Click(dialog->ListRowPoint(AssignControllerWindow::kKindList, c.row));
        }
        EXPECT_NE(dialog->FocusedEdit(), AssignControllerWindow::kNumber);
        EXPECT_EQ(dialog->Find(AssignControllerWindow::kNumber)->text, platform::utf8_to_utf16(std::to_string(c.applied)));
        EXPECT_EQ(host.id, Id(kind, c.applied));
        editor.Click(dialog->ControlCentre(AssignControllerWindow::kOk));
        EXPECT_EQ(host.id, Id(kind, c.applied));
    }
}

// The Patch Copy window: typed range, the up-down controls, a bad field keeps it open.
TEST(PatchCopyWindowTest, TypedRangeCopiesAndBadFieldsKeepItOpen) {
    HeadlessEditor editor;
    RecordingModule module;
    module.current = 5;
    auto* dialog = new PatchCopyWindow(&module);
    ASSERT_TRUE(dialog->ShowOver(editor.view));
    bool closed = false;
    dialog->SetCloseCallback([&](DialogWindow&) { closed = true; });
    EXPECT_EQ(dialog->Find(PatchCopyWindow::kFirst)->text, u"7");
    // The first field down by six (to 1), a bad last field: the dialog stays.
    for (int i = 0; i < 6; ++i) {
        POINT p = dialog->ControlCentre(PatchCopyWindow::kFirstSpin);
        editor.Click(POINT{p.x, p.y + 4});
    }
    EXPECT_EQ(dialog->Find(PatchCopyWindow::kFirst)->text, u"1");
    editor.Click(dialog->ControlCentre(PatchCopyWindow::kLast));
    editor.screen.KeyEvent(true, platform::window::VK_BACK, false);
    editor.Type(u"200");
    editor.Click(dialog->ControlCentre(PatchCopyWindow::kCopy));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(module.copies.empty());
    for (int i = 0; i < 3; ++i) editor.screen.KeyEvent(true, platform::window::VK_BACK, false);
    editor.Type(u"10");
    editor.screen.KeyEvent(true, platform::window::VK_RETURN, false);  // the default button
    editor.screen.Turn();
    EXPECT_TRUE(closed);
    EXPECT_EQ(module.copies, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {6, 9}}));
}

}  // namespace
