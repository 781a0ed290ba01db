// The parameter automation table: a grid of the panel's own cells ("TextEntry3", "ListEntry3",
// the "Image2" knob, "TL Popup Menu", the browse button, the invisible converters), rows in
// path order (by UTF-16 code unit; equal paths in the host's order), no row for host
// parameters, the cells each datatype gets in the full and the reduced table, values flowing
// both ways through the table's automator, and the table as a panel shows it.
//
// The reference image is rewritten by: TL_UPDATE_REFERENCES=1 TL_SOURCE_DIR=$PWD
//   build/test_modulepanels --gtest_filter=ParameterTable.SkinnedTableMatchesItsReferenceImage

#include "modulepanels/ControlClient_automation2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/values/GuiPatchAutomator.h"
#include "document/values/IGuiHost.h"
#include "modulepanels/ui_conv_invisible.h"
#include "modulepanels/ui_list_entry3.h"
#include "modulepanels/ui_menu_popup.h"
#include "modulepanels/ui_text_entry3.h"
#include "panel/CMyBmpCtrl3.h"
#include "panel/CMyBrowseButton2.h"
#include "panel/CMyComboBox2.h"
#include "panel/CMyEdit2.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/GammaTables.h"
#include "panel/PngDecode.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "params/FieldTypes.h"
#include "platform/Text.h"
#include "platform/gfx/PngWriter.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/WindowTypes.h"
#include "registry/InterfaceObject.h"

namespace {

using platform::gfx::RECT;
using Table = ControlClient_automation2;

// A parameter of the fixture: its fields as byte blocks, their datatypes, its polyphony, and
// every write a client made, by field.
struct GridFixtureParameter : IGuiHostParameter {
    bool polyphonic = false;
    std::map<int32_t, std::vector<uint8_t>> fields;
    std::map<int32_t, int32_t> types;
    std::map<int32_t, std::vector<std::vector<uint8_t>>> writes;
    std::function<void(int32_t field)> changed;  // the host tells its clients

    template <class T>
    void Set(int32_t field, int32_t type, T v) {
        std::vector<uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        fields[field] = b;
        types[field] = type;
    }
    void SetText(int32_t field, const std::u16string& t) {
        const auto* p = reinterpret_cast<const uint8_t*>(t.data());
        fields[field] = std::vector<uint8_t>(p, p + 2 * t.size());
        types[field] = DT_TEXT;
    }
    template <class T>
    T Get(int32_t field) const {
        T v{};
        auto it = fields.find(field);
        if (it != fields.end() && it->second.size() == sizeof v) std::memcpy(&v, it->second.data(), sizeof v);
        return v;
    }
    std::u16string GetText(int32_t field) const {
        auto it = fields.find(field);
        if (it == fields.end()) return {};
        std::u16string t(it->second.size() / 2, u'\0');
        std::memcpy(t.data(), it->second.data(), 2 * t.size());
        return t;
    }
    int32_t Release() override { return 0; }
    int32_t IsPolyphonic(bool* p) override {
        *p = polyphonic;
        return 0;
    }
    int32_t GetFieldType(int32_t field, int32_t* type) override {
        auto it = types.find(field);
        if (it == types.end()) return -1;
        *type = it->second;
        return 0;
    }
    int32_t SetValueRaw(int32_t field, int32_t, const void* block, int32_t size) override {
        const auto* p = static_cast<const uint8_t*>(block);
        fields[field] = std::vector<uint8_t>(p, p + size);
        writes[field].push_back(fields[field]);
        if (changed) changed(field);
        return 0;
    }
    int32_t GetSize(int32_t field, int32_t, int32_t* size) override {
        auto it = fields.find(field);
        *size = it == fields.end() ? 0 : static_cast<int32_t>(it->second.size());
        return 0;
    }
    int32_t GetValueRaw(int32_t field, int32_t, void** block) override {
        auto it = fields.find(field);
        *block = nullptr;
        if (it == fields.end()) return 0;
        *block = std::malloc(it->second.size() + 1);
        if (!it->second.empty()) std::memcpy(*block, it->second.data(), it->second.size());
        return 0;
    }
};

// A host that tells every client of each change, as the patch manager does.
struct GridFixtureHost : IGuiHost {
    std::map<int32_t, GridFixtureParameter> parameters;
    std::vector<IPluginGui*> clients;
    int32_t AddGuiClient(IPluginGui* c) override { return clients.push_back(c), 0; }
    int32_t RemoveGuiClient(IPluginGui* c) override {
        clients.erase(std::find(clients.begin(), clients.end(), c));
        return 0;
    }
    int32_t GetParameter(int32_t handle, IGuiHostParameter** p) override {
        auto it = parameters.find(handle);
        *p = it == parameters.end() ? nullptr : &it->second;
        return *p != nullptr ? 0 : -1;
    }
    void Tell(int32_t handle, int32_t field) {
        const std::vector<uint8_t> bytes = parameters[handle].fields[field];
        for (IPluginGui* c : std::vector<IPluginGui*>(clients))
            c->OnParameterChanged(handle, field, -1, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // A change made on the host's side (a program change, automation).
    template <class T>
    void HostSets(int32_t handle, int32_t field, T v) {
        parameters[handle].Set<T>(field, parameters[handle].types[field], v);
        Tell(handle, field);
    }

    GridFixtureParameter& Add(int32_t handle, const std::u16string& path, const std::u16string& name, int32_t type) {
        GridFixtureParameter& p = parameters[handle];
        p.changed = [this, handle](int32_t field) { Tell(handle, field); };
        p.types[FT_VALUE] = type;
        p.SetText(FT_LONG_NAME, path);
        p.SetText(FT_SHORT_NAME, name);
        p.SetText(FT_MENU_ITEMS, kParameterMenuItems);
        p.Set<int32_t>(FT_MENU_SELECTION, DT_INT, 0);
        p.Set<int32_t>(FT_AUTOMATION, DT_INT, -1);
        p.Set<uint8_t>(FT_IGNORE_PROGRAM_CHANGE, DT_BOOL, 0);
        p.Set<uint8_t>(FT_PRIVATE, DT_BOOL, 1);
        p.Set<uint8_t>(FT_IS_HOST_PARAMETER, DT_BOOL, 0);
        p.Set<float>(FT_NORMALIZED, DT_FLOAT, 0.25f);
        return p;
    }
};

// Three parameters, one of each of float, int and bool, listed out of path order, and a host
// parameter that gets no row.
void MakeGridFixture(GridFixtureHost& host) {
    GridFixtureParameter& cutoff = host.Add(3, u"/Synth/Filter/Cutoff", u"Cutoff", DT_FLOAT);
    cutoff.Set<float>(FT_VALUE, DT_FLOAT, 2.5f);
    cutoff.Set<float>(FT_RANGE_LO, DT_FLOAT, 0.0f);
    cutoff.Set<float>(FT_RANGE_HI, DT_FLOAT, 10.0f);
    cutoff.Set<int32_t>(FT_AUTOMATION, DT_INT, 0x02000007);
    GridFixtureParameter& voices = host.Add(1, u"/Synth/Voices", u"Voices", DT_INT);
    voices.Set<int32_t>(FT_VALUE, DT_INT, 8);
    voices.Set<int32_t>(FT_RANGE_LO, DT_INT, 1);
    voices.Set<int32_t>(FT_RANGE_HI, DT_INT, 32);
    GridFixtureParameter& bypass = host.Add(2, u"/Synth/Filter/Bypass", u"Bypass", DT_BOOL);
    bypass.Set<uint8_t>(FT_VALUE, DT_BOOL, 1);
    GridFixtureParameter& program = host.Add(10000, u"/Program", u"Program", DT_INT);
    program.Set<uint8_t>(FT_IS_HOST_PARAMETER, DT_BOOL, 1);
}

// What a cell is and shows: "text:..." (read only), "edit:..." (writeable), "list:...",
// "menu:..." (the controller's name), "knob:0.25", "browse", the converters by kind, "" none.
std::string DescribeGridCell(CVisualOb* cell) {
    if (cell == nullptr) return "";
    if (auto* knob = dynamic_cast<CMyBmpCtrl3*>(cell))
        return "knob:" + std::to_string(knob->PositionPin().GetValue()).substr(0, 4);
    if (auto* menu = dynamic_cast<ui_menu_popup*>(cell)) return "menu:" + platform::utf16_to_utf8(menu->ShownText());
    if (auto* list = dynamic_cast<ui_list_entry3*>(cell)) return "list:" + platform::utf16_to_utf8(list->ShownText());
    if (auto* text = dynamic_cast<ui_text_entry3*>(cell))
        return (text->IsWriteable() ? "edit:" : "text:") + platform::utf16_to_utf8(text->ShownText());
    if (dynamic_cast<CMyBrowseButton2*>(cell) != nullptr) return "browse";
    if (dynamic_cast<ui_conv_float_text*>(cell) != nullptr) return "float";
    if (dynamic_cast<ui_conv_int_text*>(cell) != nullptr) return "int";
    if (dynamic_cast<ui_conv_bool_int*>(cell) != nullptr) return "bool";
    if (dynamic_cast<ui_conv_automation_text*>(cell) != nullptr) return "controller";
    return "?";
}

std::vector<std::string> DescribeGridRow(const Table& table, int row) {
    std::vector<std::string> out;
    for (int c = 0; c < Table::kColumns; ++c) out.push_back(DescribeGridCell(table.Cell(row, c)));
    return out;
}

// The cell column whose value a converter slot carries.
constexpr int kConverterCellOf[6] = {4, 8, 9, 7, 5, 6};

TEST(ParameterTable, RowsAndCellsFullAndReduced) {
    GridFixtureHost host;
    MakeGridFixture(host);
    using R = std::vector<std::string>;
    const struct {
        int32_t handle;
        R cells;
    } kRows[] = {
        {2, {"text:/Synth/Filter/Bypass", "", "edit:Bypass", "knob:0.25", "list:true", "", "", "menu:<none>",
             "list:false", "list:true", "bool", "bool", "bool", "controller", "", ""}},
        {3, {"text:/Synth/Filter/Cutoff", "", "edit:Cutoff", "knob:0.25", "edit:2.500", "edit:0.000", "edit:10.000",
             "menu:7 - Volume", "list:false", "list:true", "float", "bool", "bool", "controller", "float", "float"}},
        {1, {"text:/Synth/Voices", "", "edit:Voices", "knob:0.25", "edit:8", "edit:1", "edit:32", "menu:<none>",
             "list:false", "list:true", "int", "bool", "bool", "controller", "int", "int"}},
    };
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced" : "full");
        {
            Table table(new GuiPatchAutomator(&host), {3, 1, 2, 10000}, reduced);
            ASSERT_EQ(table.Rows().size(), std::size(kRows));
            int last_tab = -1;
            for (std::size_t i = 0; i < std::size(kRows); ++i) {
                EXPECT_EQ(table.Rows()[i].handle, kRows[i].handle) << i;
                R expected = kRows[i].cells;
                for (int c = 0; c < Table::kColumns; ++c) {
                    const int shown_by = c < 10 ? c : kConverterCellOf[c - 10];
                    if (!table.ColumnShown(shown_by)) expected[static_cast<std::size_t>(c)].clear();
                }
                EXPECT_EQ(DescribeGridRow(table, static_cast<int>(i)), expected) << i;
                // Cells take the focus in the order they were made, row by row.
                for (int c = 0; c < 10; ++c)
                    if (CVisualOb* cell = table.Cell(static_cast<int>(i), c)) {
                        EXPECT_GT(cell->GetTabOrder(), last_tab) << i << " " << c;
                        last_tab = std::max(last_tab, cell->GetTabOrder());
                    }
            }
            for (int c = 0; c < 10; ++c) {
                EXPECT_EQ(table.ColumnShown(c), reduced ? (c == 1 || c == 2 || c == 3 || c == 4 || c == 7) : true) << c;
                auto* heading = dynamic_cast<ui_text_entry3*>(table.Heading(c));
                ASSERT_EQ(heading != nullptr, table.ColumnShown(c)) << c;
                if (heading == nullptr) continue;
                EXPECT_EQ(heading->ShownText(), Table::kHeadings[c]);
                EXPECT_EQ(heading->GetTabOrder(), -1);
                EXPECT_FALSE(heading->IsWriteable());
            }
            table.CalcLayout(20000, 20000);
            for (int c = 0; c < Table::kColumns; ++c)
                EXPECT_EQ(table.ColumnWidths()[static_cast<std::size_t>(c)], table.ColumnShown(c) ? Table::kWidths[c] : 0);
            EXPECT_EQ(host.clients.size(), 1u) << "the table's automator";
        }
        EXPECT_TRUE(host.clients.empty()) << "the automator left with the table";
    }
}

// The rules of the Part's edge cases: a lower first code unit comes first, case-sensitively,
// and equal paths keep the host's order; a polyphonic number shows no knob and no value but
// its range; a text value is editable in the full table only; a text with a file extension gets
// a browse button; an enumerated int is a list of its items; a blob gets no value cell.
TEST(ParameterTable, EdgeCasesOfRowsAndCells) {
    GridFixtureHost host;
    host.Add(5, u"/b/Name", u"Name", DT_TEXT).SetText(FT_VALUE, u"Lead");
    GridFixtureParameter& poly = host.Add(6, u"/a/Pitch", u"Pitch", DT_FLOAT);
    poly.polyphonic = true;
    poly.Set<float>(FT_VALUE, DT_FLOAT, 1.0f);
    poly.Set<float>(FT_RANGE_LO, DT_FLOAT, -1.0f);
    poly.Set<float>(FT_RANGE_HI, DT_FLOAT, 1.0f);
    host.Add(7, u"/B/Same", u"First", DT_BLOB);
    host.Add(4, u"/B/Same", u"Second", DT_BLOB);
    GridFixtureParameter& wave = host.Add(8, u"/c/Wave", u"Wave", DT_TEXT);
    wave.SetText(FT_VALUE, u"kick.wav");
    wave.SetText(FT_FILE_EXTENSION, u"wav");
    GridFixtureParameter& mode = host.Add(9, u"/d/Mode", u"Mode", DT_INT);
    mode.Set<int32_t>(FT_VALUE, DT_INT, 5);
    mode.SetText(FT_ENUM_LIST, u"Saw=0,Square=5,Noise");
    using R = std::vector<std::string>;
    const struct {
        int32_t handle;
        R full;
        R reduced;  // columns 2, 3 and 4
    } kRows[] = {
        // "/B" < "/a" < "/b" < "/c" < "/d"; the two "/B/Same" in the order listed.
        {7, {"text:/B/Same", "", "edit:First", "", "", "", ""}, {"edit:First", "", ""}},
        {4, {"text:/B/Same", "", "edit:Second", "", "", "", ""}, {"edit:Second", "", ""}},
        {6, {"text:/a/Pitch", "", "edit:Pitch", "", "", "edit:-1.000", "edit:1.000"}, {"edit:Pitch", "", ""}},
        {5, {"text:/b/Name", "", "edit:Name", "", "edit:Lead", "", ""}, {"edit:Name", "", "text:Lead"}},
        {8, {"text:/c/Wave", "", "edit:Wave", "", "edit:kick.wav", "browse", ""}, {"edit:Wave", "", "text:kick.wav"}},
        {9, {"text:/d/Mode", "", "edit:Mode", "knob:0.25", "list:Square", "", ""}, {"edit:Mode", "knob:0.25", "list:Square"}},
    };
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced" : "full");
        Table table(new GuiPatchAutomator(&host), {5, 6, 7, 4, 8, 9}, reduced);
        ASSERT_EQ(table.Rows().size(), std::size(kRows));
        for (std::size_t i = 0; i < std::size(kRows); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(table.Rows()[i].handle, kRows[i].handle);
            R cells = DescribeGridRow(table, static_cast<int>(i));
            if (reduced) {
                EXPECT_EQ(R(cells.begin() + 2, cells.begin() + 5), kRows[i].reduced);
            } else {
                EXPECT_EQ(R(cells.begin(), cells.begin() + 7), kRows[i].full);
            }
            // Every row keeps its controller cell and, in the full table, its flags.
            EXPECT_EQ(cells[7].substr(0, 5), "menu:");
            EXPECT_EQ(cells[9], reduced ? "" : "list:true");
        }
    }
}

// A change the host reports reaches the cell that shows the field, through its converter
// where it has one.
TEST(ParameterTable, HostChangesReachTheCells) {
    GridFixtureHost host;
    MakeGridFixture(host);
    Table table(new GuiPatchAutomator(&host), {3, 1, 2}, false);
    ASSERT_EQ(table.Rows().size(), 3u);  // Bypass, Cutoff, Voices
    const struct {
        const char* what;
        std::function<void()> change;
        int row;
        int column;
        const char* shown;
    } kCases[] = {
        {"float value", [&] { host.HostSets<float>(3, FT_VALUE, 7.25f); }, 1, 4, "edit:7.250"},
        {"float range", [&] { host.HostSets<float>(3, FT_RANGE_HI, 20.0f); }, 1, 6, "edit:20.000"},
        {"int value", [&] { host.HostSets<int32_t>(1, FT_VALUE, 12); }, 2, 4, "edit:12"},
        {"bool value", [&] { host.HostSets<uint8_t>(2, FT_VALUE, 0); }, 0, 4, "list:false"},
        {"knob", [&] { host.HostSets<float>(2, FT_NORMALIZED, 0.5f); }, 0, 3, "knob:0.50"},
        {"controller", [&] { host.HostSets<int32_t>(1, FT_AUTOMATION, 0x02000001); }, 2, 7, "menu:1 - Mod Wheel"},
        {"private flag", [&] { host.HostSets<uint8_t>(3, FT_PRIVATE, 0); }, 1, 9, "list:false"},
        {"label", [&] {
             host.parameters[1].SetText(FT_SHORT_NAME, u"Poly");
             host.Tell(1, FT_SHORT_NAME);
         }, 2, 2, "edit:Poly"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(DescribeGridCell(table.Cell(c.row, c.column)), c.shown);
    }
    // Nothing was written back while the host spoke.
    for (const auto& [handle, p] : host.parameters) EXPECT_TRUE(p.writes.empty()) << handle;
}

std::string grid_source_path(const std::string& relative) {
    const char* root = std::getenv("TL_SOURCE_DIR");
    return std::string(root != nullptr ? root : "..") + "/" + relative;
}

std::int64_t g_grid_now = 0;
std::int64_t grid_far_apart_clock() {
    return g_grid_now += 1000;
}  // no two presses make a double click

// The table in the panel view of a headless editor window with the default skin of the source
// tree, clicked and typed at like a user.
// The default skin of the source tree for the time of one test (made before the view, which
// looks its skin up when it is made).
struct grid_default_skin {
    grid_default_skin() {
        SkinList& skins = SkinList::Instance();
        skins.ClearForTests();
        skins.SetSkinsFolder(grid_source_path("skins"));
        skins.AddSkin(std::make_unique<SkinInfo>(&skins, u"default"));
        BuildGammaTables();
    }
    ~grid_default_skin() { SkinList::Instance().ClearForTests(); }
};

struct grid_in_window {
    grid_default_skin skin;
    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    CTessaLoomViewVST view;
    CMyView* panel = new CMyView(nullptr);
    Table* table;
    grid_in_window(IGuiHost* fixture, std::vector<int32_t> handles, bool reduced = false) {
        CVisualOb::SetClock(&grid_far_apart_clock);
        host.CreateTopLevel(screen, RECT{0, 0, 920, 240}, platform::window::WS_VISIBLE);
        table = new Table(new GuiPatchAutomator(fixture), handles, reduced);
        view.AddOwnedChild(panel);
        panel->AddOwnedChild(table);
        const SIZE s = table->CalcLayout(20000, 20000);
        table->SetRect(RECT{0, 0, s.cx, s.cy});
        view.SetRect(RECT{0, 0, 920, 240});
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();
    }
    ~grid_in_window() {
        view.Detach();
        view.DeleteOwnedChildren();
        CVisualOb::SetClock(nullptr);
    }
    POINT Centre(int row, int column) {
        CVisualOb* cell = table->Cell(row, column);
        EXPECT_NE(cell, nullptr) << row << " " << column;
        if (cell == nullptr) return POINT{0, 0};
        const RECT r = cell->GetRect();
        return cell->ToScreen(r.Width() / 2, r.Height() / 2);
    }
    void Click(int row, int column) {
        const POINT p = Centre(row, column);
        screen.MouseEvent(platform::window::Screen::Mouse::left_down, p.x, p.y, 0);
        screen.MouseEvent(platform::window::Screen::Mouse::left_up, p.x, p.y, 0);
    }
    void Key(std::uint32_t key) {
        screen.KeyEvent(true, key, false);
        screen.KeyEvent(false, key, false);
    }
    // Clicks a text cell, types into the edit box it opens and moves the focus away.
    void Type(int row, int column, const std::u16string& text) {
        Click(row, column);
        for (char16_t ch : text) screen.CharEvent(ch);
        static_cast<platform::window::Window&>(view).SetFocus();
        screen.Turn();
    }
};

// Edits in the cells set the parameter's fields: typed numbers (kept by the converters in the
// field's own type) and labels, list choices, a knob dragged at the knob's rate and stepped
// by its arrows, the controller menu's pulse; TAB in an edit box goes on to the next cell.
TEST(ParameterTable, EditsInTheCellsSetTheFields) {
    using namespace platform::window;
    GridFixtureHost host;
    MakeGridFixture(host);
    GridFixtureParameter& mode = host.Add(4, u"/Synth/Mode", u"Mode", DT_INT);
    mode.Set<int32_t>(FT_VALUE, DT_INT, 0);
    mode.SetText(FT_ENUM_LIST, u"Saw=0,Square=1,Noise=5");
    grid_in_window w(&host, {3, 1, 2, 4});
    // Rows: Bypass 0, Cutoff 1, Mode 2, Voices 3.
    ASSERT_EQ(w.table->Rows()[2].handle, 4);

    w.Type(1, 4, u"4.5");
    EXPECT_FLOAT_EQ(host.parameters[3].Get<float>(FT_VALUE), 4.5f);
    EXPECT_EQ(DescribeGridCell(w.table->Cell(1, 4)), "edit:4.500");
    w.Type(3, 6, u"64");
    EXPECT_EQ(host.parameters[1].Get<int32_t>(FT_RANGE_HI), 64);
    w.Type(1, 2, u"Cut");
    EXPECT_EQ(host.parameters[3].GetText(FT_SHORT_NAME), u"Cut");
    w.Type(1, 4, u"4.500");  // the shown number again: nothing is written
    EXPECT_EQ(host.parameters[3].writes[FT_VALUE].size(), 1u);
    w.Type(1, 4, u"6");
    EXPECT_FLOAT_EQ(host.parameters[3].Get<float>(FT_VALUE), 6.0f);

    // Lists: a click drops the list down on the cell's value, a key picks the next item.
    const struct {
        int row, column;
        std::uint32_t key;
        int32_t handle, field;
        std::vector<uint8_t> written;
    } kLists[] = {
        {0, 4, VK_UP, 2, FT_VALUE, {0}},
        {2, 4, VK_DOWN, 4, FT_VALUE, {1, 0, 0, 0}},
        {3, 8, VK_DOWN, 1, FT_IGNORE_PROGRAM_CHANGE, {1}},
        {1, 9, VK_UP, 3, FT_PRIVATE, {0}},
    };
    for (const auto& l : kLists) {
        SCOPED_TRACE(std::to_string(l.row) + " " + std::to_string(l.column));
        w.Click(l.row, l.column);
        w.Key(l.key);
        EXPECT_EQ(host.parameters[l.handle].fields[l.field], l.written);
        static_cast<Window&>(w.view).SetFocus();
        w.screen.Turn();
    }

    // The knob: 50 pixels up is a quarter of the range; the arrows step a hundredth.
    const POINT knob = w.Centre(1, Table::kKnobColumn);
    w.screen.MouseEvent(Screen::Mouse::left_down, knob.x, knob.y, 0);
    w.screen.MouseEvent(Screen::Mouse::move, knob.x, knob.y - 50, MK_LBUTTON);
    w.screen.MouseEvent(Screen::Mouse::left_up, knob.x, knob.y - 50, 0);
    EXPECT_NEAR(host.parameters[3].Get<float>(FT_NORMALIZED), 0.5f, 1e-5f);
    w.Key(VK_UP);
    EXPECT_NEAR(host.parameters[3].Get<float>(FT_NORMALIZED), 0.51f, 1e-5f);
    w.Key(VK_DOWN);
    w.Key(VK_DOWN);
    EXPECT_NEAR(host.parameters[3].Get<float>(FT_NORMALIZED), 0.49f, 1e-5f);

    // The controller menu offers the parameter's items and pulses the choice.
    std::vector<std::u16string> offered;
    w.screen.SetMenuScript([&offered](const PopupMenu& menu, int, int) {
        for (const auto& item : menu.Items()) offered.push_back(item.text);
        return menu.FindCommand(u"UnLearn");
    });
    w.Click(3, Table::kControllerColumn);
    w.screen.Turn();
    EXPECT_EQ(offered, (std::vector<std::u16string>{u"Learn", u"UnLearn", u"Edit..."}));
    const std::vector<std::vector<uint8_t>> pulse = {{2, 0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(host.parameters[1].writes[FT_MENU_SELECTION], pulse);

    // RETURN in an edit box goes on to the next cell, here the controller's menu, whose menu
    // stays shut at the key's release; a RETURN pressed on the menu cell opens it.
    const std::size_t menus = w.screen.ShownMenus().size();
    w.Click(3, Table::kHiColumn);
    w.screen.CharEvent(u'4');
    w.screen.KeyEvent(true, VK_RETURN, false);
    w.screen.CharEvent(13);
    w.screen.KeyEvent(false, VK_RETURN, false);
    w.screen.Turn();
    EXPECT_EQ(host.parameters[1].Get<int32_t>(FT_RANGE_HI), 4);
    EXPECT_EQ(w.view.GetFocusedVisual(), w.table->Cell(3, Table::kControllerColumn));
    EXPECT_EQ(w.screen.ShownMenus().size(), menus);
    w.Key(VK_RETURN);
    EXPECT_EQ(w.screen.ShownMenus().size(), menus + 1);

    // TAB in the label's edit box goes on to the next cell: the knob of the same row.
    w.Click(1, Table::kLabelColumn);
    w.screen.CharEvent(9);
    w.screen.Turn();
    EXPECT_EQ(w.view.GetFocusedVisual(), w.table->Cell(1, Table::kKnobColumn));
}

// The table as the panel shows it in the default skin: headings on the skin's band, cells in
// its edit font, the skin's small knobs, row lines on white.
TEST(ParameterTable, SkinnedTableMatchesItsReferenceImage) {
    GridFixtureHost host;
    MakeGridFixture(host);
    host.parameters[3].Set<float>(FT_NORMALIZED, DT_FLOAT, 0.75f);
    grid_in_window w(&host, {3, 1, 2, 10000});
    const RECT r = w.table->GetRect();
    const std::vector<std::uint32_t> all = w.screen.Snapshot(w.host);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x) pixels.push_back(all[static_cast<std::size_t>(y * 920 + x)] & 0xFFFFFFu);
    const std::string reference = grid_source_path("tests/data/images/parameter_table_skinned.png");
    if (std::getenv("TL_UPDATE_REFERENCES") != nullptr) {
        ASSERT_TRUE(platform::gfx::WritePngFile(reference, pixels.data(), r.Width(), r.Height(), r.Width()));
    }
    int pw = 0, ph = 0;
    DecodedPixels stored;
    DecodePngFile(reference, pw, ph, stored, false);
    ASSERT_EQ(pw, r.Width());
    ASSERT_EQ(ph, r.Height());
    // A small tolerance for font rasterising: a few differing pixels, each only slightly.
    int differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t a = pixels[i], b = stored.colour[i] & 0xFFFFFFu;
        int most = 0;
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        differing += most > 48 ? 1 : 0;
    }
    EXPECT_LE(differing, static_cast<int>(pixels.size() / 200))
        << "the table differs from " << reference << " (TL_UPDATE_REFERENCES=1 rewrites it after a deliberate change)";
}

}  // namespace
