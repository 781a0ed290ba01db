// The parameter automation table: rows in path order (by UTF-16 code unit; equal paths in the
// host's order), no row for host parameters, the cells each datatype gets in the full and the
// reduced table, knobs, and the drawn table against its reference image.
//
// The reference image is rewritten by: TL_UPDATE_REFERENCES=1 build/test_panel
//   --gtest_filter=ParameterTable.DrawnTableMatchesItsReferenceImage

#include "modulepanels/ControlClient_automation2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/values/IGuiHost.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/GammaTables.h"
#include "panel/PngDecode.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "panel/TableCellEdit.h"
#include "panel/TableCellList.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/PngWriter.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"
#include "registry/InterfaceObject.h"

namespace {

using platform::gfx::RECT;

constexpr int32_t kLongName = 2;
constexpr int32_t kHostFlag = 16;

// A parameter of the fixture: its fields as byte blocks, its value datatype and polyphony.
struct FixtureParameter : IGuiHostParameter {
    int32_t value_type = DT_FLOAT;
    bool polyphonic = false;
    std::map<int32_t, std::vector<uint8_t>> fields;
    std::map<int32_t, int32_t> types;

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

struct FixtureHost : IGuiHost {
    std::map<int32_t, FixtureParameter> parameters;
    int clients = 0;
    int32_t AddGuiClient(IPluginGui*) override { return ++clients, 0; }
    int32_t RemoveGuiClient(IPluginGui*) override { return --clients, 0; }
    int32_t GetParameter(int32_t handle, IGuiHostParameter** p) override {
        auto it = parameters.find(handle);
        *p = it == parameters.end() ? nullptr : &it->second;
        return *p != nullptr ? 0 : -1;
    }

    FixtureParameter& Add(int32_t handle, const std::u16string& path, const std::u16string& name, int32_t type) {
        FixtureParameter& p = parameters[handle];
        p.value_type = type;
        p.SetText(kLongName, path);
        p.SetText(FT_SHORT_NAME, name);
        p.Set<int32_t>(FT_AUTOMATION, DT_INT, -1);
        p.Set<uint8_t>(FT_IGNORE_PROGRAM_CHANGE, DT_BOOL, 0);
        p.Set<uint8_t>(FT_PRIVATE, DT_BOOL, 1);
        p.Set<uint8_t>(kHostFlag, DT_BOOL, 0);
        p.Set<float>(FT_NORMALIZED, DT_FLOAT, 0.25f);
        return p;
    }
};

// Three parameters, one of each of float, int and bool, listed out of path order, and a host
// parameter that gets no row.
void MakeFixture(FixtureHost& host) {
    FixtureParameter& cutoff = host.Add(3, u"/Synth/Filter/Cutoff", u"Cutoff", DT_FLOAT);
    cutoff.Set<float>(FT_VALUE, DT_FLOAT, 2.5f);
    cutoff.Set<float>(FT_RANGE_LO, DT_FLOAT, 0.0f);
    cutoff.Set<float>(FT_RANGE_HI, DT_FLOAT, 10.0f);
    cutoff.Set<int32_t>(FT_AUTOMATION, DT_INT, 0x02000007);
    FixtureParameter& voices = host.Add(1, u"/Synth/Voices", u"Voices", DT_INT);
    voices.Set<int32_t>(FT_VALUE, DT_INT, 8);
    voices.Set<int32_t>(FT_RANGE_LO, DT_INT, 1);
    voices.Set<int32_t>(FT_RANGE_HI, DT_INT, 32);
    FixtureParameter& mono = host.Add(2, u"/Synth/Filter/Bypass", u"Bypass", DT_BOOL);
    mono.Set<uint8_t>(FT_VALUE, DT_BOOL, 1);
    FixtureParameter& program = host.Add(10000, u"/Program", u"Program", DT_INT);
    program.Set<uint8_t>(kHostFlag, DT_BOOL, 1);
}

TEST(ParameterTable, RowsAndCellsFullAndReduced) {
    FixtureHost host;
    MakeFixture(host);
    struct expected_row {
        int32_t handle;
        std::u16string cells[ControlClient_automation2::kColumns];
        bool knob;
    };
    const std::vector<expected_row> rows = {
        {2, {u"/Synth/Filter/Bypass", u"", u"Bypass", u"", u"true", u"", u"", u"<none>", u"false", u"true"}, true},
        {3, {u"/Synth/Filter/Cutoff", u"", u"Cutoff", u"", u"2.500", u"0.000", u"10.000", u"CC 7", u"false", u"true"}, true},
        {1, {u"/Synth/Voices", u"", u"Voices", u"", u"8", u"1", u"32", u"<none>", u"false", u"true"}, true},
    };
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced" : "full");
        ControlClient_automation2 table(&host, {3, 1, 2, 10000}, reduced, false);
        EXPECT_EQ(host.clients, 1);
        ASSERT_EQ(table.Rows().size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(table.Rows()[i].handle, rows[i].handle) << i;
            EXPECT_EQ(table.Rows()[i].knob, rows[i].knob) << i;
            for (int c = 0; c < ControlClient_automation2::kColumns; ++c)
                EXPECT_EQ(table.Rows()[i].cells[c], rows[i].cells[c]) << i << " " << c;
        }
        for (int c = 0; c < ControlClient_automation2::kColumns; ++c)
            EXPECT_EQ(table.ColumnShown(c), reduced ? (c == 1 || c == 2 || c == 3 || c == 4 || c == 7) : true) << c;
        const SIZE size = table.CalcLayout(2000, 2000);
        EXPECT_EQ(size.cx, reduced ? 12 + 160 + 40 + 80 + 100 : 180 + 12 + 160 + 40 + 80 + 80 + 80 + 100 + 80 + 60);
        EXPECT_EQ(size.cy, 4 * ControlClient_automation2::kRowHeight + 1);
    }
    EXPECT_EQ(host.clients, 0);
}

// Text values and polyphonic parameters get no knob (unless every row must have one, as for a
// hosted plug-in); a polyphonic float shows no value but its range; equal paths keep the
// host's order; a lower first code unit comes first, case-sensitively.
TEST(ParameterTable, KnobsValuesAndOrderingRules) {
    FixtureHost host;
    host.Add(5, u"/b/Name", u"Name", DT_TEXT).SetText(FT_VALUE, u"Lead");
    FixtureParameter& poly = host.Add(6, u"/a/Pitch", u"Pitch", DT_FLOAT);
    poly.polyphonic = true;
    poly.Set<float>(FT_VALUE, DT_FLOAT, 1.0f);
    poly.Set<float>(FT_RANGE_LO, DT_FLOAT, -1.0f);
    poly.Set<float>(FT_RANGE_HI, DT_FLOAT, 1.0f);
    host.Add(7, u"/B/Same", u"First", DT_FLOAT);
    host.Add(4, u"/B/Same", u"Second", DT_FLOAT);
    ControlClient_automation2 table(&host, {5, 6, 7, 4}, false, false);
    ASSERT_EQ(table.Rows().size(), 4u);
    const int32_t order[] = {7, 4, 6, 5};  // "/B" < "/a" < "/b"
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table.Rows()[static_cast<std::size_t>(i)].handle, order[i]) << i;
    const auto& pitch = table.Rows()[2];
    EXPECT_FALSE(pitch.knob);
    EXPECT_EQ(pitch.cells[4], u"");
    EXPECT_EQ(pitch.cells[5], u"-1.000");
    EXPECT_EQ(pitch.cells[6], u"1.000");
    EXPECT_FALSE(table.Rows()[3].knob);
    EXPECT_EQ(table.Rows()[3].cells[4], u"Lead");
    ControlClient_automation2 hosted(&host, {5, 6}, true, true);
    for (const auto& r : hosted.Rows()) EXPECT_TRUE(r.knob) << r.handle;
}

std::string source_path(const std::string& relative) {
    const char* root = std::getenv("TL_SOURCE_DIR");
    return std::string(root != nullptr ? root : "..") + "/" + relative;
}

TEST(ParameterTable, DrawnTableMatchesItsReferenceImage) {
    FixtureHost host;
    MakeFixture(host);
    ControlClient_automation2 table(&host, {3, 1, 2, 10000}, false, false);
    const SIZE size = table.CalcLayout(2000, 2000);
    platform::gfx::Canvas canvas(size.cx, size.cy);
    table.SetRect(RECT{0, 0, size.cx, size.cy});
    table.Draw(canvas);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) pixels.push_back(canvas.DevicePixel(x, y));
    const std::string reference = source_path("tests/data/images/parameter_table.png");
    if (std::getenv("TL_UPDATE_REFERENCES") != nullptr) {
        ASSERT_TRUE(platform::gfx::WritePngFile(reference, pixels.data(), canvas.width(), canvas.height(), canvas.width()));
    }
    int w = 0, h = 0;
    DecodedPixels stored;
    DecodePngFile(reference, w, h, stored, false);
    ASSERT_EQ(w, canvas.width());
    ASSERT_EQ(h, canvas.height());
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

// The table in a panel view of a headless editor window, clicked and typed at like a user.
struct table_in_window {
    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    CTessaLoomViewVST view;
    CMyView* panel = new CMyView(nullptr);
    ControlClient_automation2* table;
    table_in_window(IGuiHost* fixture, std::vector<int32_t> handles) {
        host.CreateTopLevel(screen, RECT{0, 0, 900, 300}, platform::window::WS_VISIBLE);
        table = new ControlClient_automation2(fixture, std::move(handles), false, false);
        view.AddOwnedChild(panel);
        panel->AddOwnedChild(table);
        const SIZE s = table->CalcLayout(900, 300);
        table->SetRect(RECT{0, 0, s.cx, s.cy});
        view.SetRect(RECT{0, 0, 900, 300});
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();
    }
    ~table_in_window() {
        view.Detach();
        view.DeleteOwnedChildren();
    }
    int RowOf(int32_t handle) const {
        for (std::size_t i = 0; i < table->Rows().size(); ++i)
            if (table->Rows()[i].handle == handle) return static_cast<int>(i);
        return -1;
    }
    void Click(int row, int column) {
        const int x = table->ColumnLeft(column) + 10;
        const int y = (row + 1) * ControlClient_automation2::kRowHeight + 10;
        screen.MouseEvent(platform::window::Screen::Mouse::left_down, x, y, 0);
        screen.MouseEvent(platform::window::Screen::Mouse::left_up, x, y, 0);
    }
    template <class T>
    T* Open() {
        std::unique_ptr<it_visual_ob> it(panel->NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            if (auto* found = dynamic_cast<T*>(it->Current())) return found;
        return nullptr;
    }
};

// A bool value, an enumerated int and the Ignore PC and Private flags are drop-down lists in
// the full table: a click opens the list on the cell's value, a choice writes the field at
// once, and the list goes when it loses the focus. A plain int stays an edit box.
TEST(ParameterTable, BoolEnumAndFlagCellsAreDropDownLists) {
    FixtureHost host;
    MakeFixture(host);
    FixtureParameter& mode = host.Add(4, u"/Synth/Mode", u"Mode", DT_INT);
    mode.Set<int32_t>(FT_VALUE, DT_INT, 1);
    mode.SetText(FT_ENUM_LIST, u"Saw=0,Square=1,Noise=5");
    table_in_window w(&host, {3, 1, 2, 4});

    const struct {
        const char* what;
        int32_t handle;
        int column;
        int32_t field;
        const char16_t* items;
        int32_t shown;  // the item's value the list opens on
        std::uint32_t key;
        std::vector<uint8_t> written;
    } kCases[] = {
        {"bool value", 2, 4, FT_VALUE, u"false|true|", 1, platform::window::VK_UP, {0}},
        {"enumerated value", 4, 4, FT_VALUE, u"Saw|Square|Noise|", 1, platform::window::VK_DOWN, {5, 0, 0, 0}},
        {"ignore program change", 1, 8, FT_IGNORE_PROGRAM_CHANGE, u"false|true|", 0, platform::window::VK_DOWN, {1}},
        {"private", 3, 9, FT_PRIVATE, u"false|true|", 1, platform::window::VK_UP, {0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const int row = w.RowOf(c.handle);
        ASSERT_GE(row, 0);
        EXPECT_FALSE(w.table->CellEditable(row, c.column)) << "a list, not an edit box";
        w.Click(row, c.column);
        auto* list = w.Open<TableCellList>();
        ASSERT_NE(list, nullptr);
        std::u16string items;
        for (int i = 0; i < list->GetCount(); ++i) items += list->GetLBText(i) + u"|";
        EXPECT_EQ(items, c.items);
        ASSERT_GE(list->GetCurSel(), 0);
        EXPECT_EQ(list->GetItemData(list->GetCurSel()), c.shown) << "opens on the value";
        w.screen.KeyEvent(true, c.key, false);
        w.screen.KeyEvent(false, c.key, false);
        EXPECT_EQ(host.parameters[c.handle].fields[c.field], c.written);
        static_cast<platform::window::Window&>(w.view).SetFocus();
        w.screen.Turn();
        EXPECT_EQ(w.Open<TableCellList>(), nullptr) << "the list went with the focus";
    }

    // A plain int's value opens the edit box.
    w.Click(w.RowOf(1), 4);
    EXPECT_NE(w.Open<TableCellEdit>(), nullptr);
    EXPECT_EQ(w.Open<TableCellList>(), nullptr);
}

}  // namespace

namespace {

float fixture_normalized(FixtureHost& host, int32_t handle) {
    float v = -1.0f;
    const std::vector<uint8_t>& b = host.parameters[handle].fields[FT_NORMALIZED];
    if (b.size() == sizeof v) std::memcpy(&v, b.data(), sizeof v);
    return v;
}

// The knob column drags at the panel's knob rate (200 pixels up for the whole range); a
// clicked cell takes the keyboard: the arrows step its knob by a hundredth, TAB and
// Shift+TAB walk the cells that take input row by row, and RETURN opens the current cell.
TEST(ParameterTable, KnobDragRateArrowKeysAndTabOrder) {
    using namespace platform::window;
    FixtureHost host;
    MakeFixture(host);
    table_in_window w(&host, {3, 1, 2, 10000});
    const int cutoff = w.RowOf(3);
    ASSERT_GE(cutoff, 0);
    const int knob_x = w.table->ColumnLeft(ControlClient_automation2::kKnobColumn) + 20;
    const int y = (cutoff + 1) * ControlClient_automation2::kRowHeight + 10;
    w.screen.MouseEvent(Screen::Mouse::left_down, knob_x, y, 0);
    w.screen.MouseEvent(Screen::Mouse::move, knob_x, y - 50, MK_LBUTTON);
    w.screen.MouseEvent(Screen::Mouse::left_up, knob_x, y - 50, 0);
    EXPECT_NEAR(fixture_normalized(host, 3), 0.25f + 50 * ControlClient_automation2::kDragPerPixel, 1e-6f);
    EXPECT_EQ(w.table->CurrentRow(), cutoff);
    EXPECT_EQ(w.table->CurrentColumn(), ControlClient_automation2::kKnobColumn);

    // Arrow keys step the current knob.
    host.parameters[3].Set<float>(FT_NORMALIZED, DT_FLOAT, 0.5f);
    w.table->OnParameterChanged(3, FT_NORMALIZED, 0, nullptr, 0);
    struct {
        std::uint32_t key;
        float expected;
    } steps[] = {{VK_UP, 0.51f}, {VK_RIGHT, 0.52f}, {VK_DOWN, 0.51f}, {VK_LEFT, 0.50f}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        w.screen.KeyEvent(true, s.key, false);
        w.screen.KeyEvent(false, s.key, false);
        EXPECT_NEAR(fixture_normalized(host, 3), s.expected, 1e-5f);
    }

    // TAB walks the input cells in row order, wrapping; Shift+TAB walks back.
    const std::vector<std::pair<int, int>> order = w.table->TabOrder();
    ASSERT_GE(order.size(), 3u);
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]);
    auto at =
        std::find(order.begin(), order.end(), std::make_pair(cutoff, ControlClient_automation2::kKnobColumn));
    ASSERT_NE(at, order.end());
    const std::size_t start = static_cast<std::size_t>(at - order.begin());
    for (std::size_t n = 1; n <= order.size(); ++n) {
        w.screen.KeyEvent(true, VK_TAB, false);
        w.screen.KeyEvent(false, VK_TAB, false);
        const auto expected = order[(start + n) % order.size()];
        EXPECT_EQ(std::make_pair(w.table->CurrentRow(), w.table->CurrentColumn()), expected) << n;
    }
    w.screen.KeyEvent(true, VK_SHIFT, false);
    w.screen.KeyEvent(true, VK_TAB, false);
    w.screen.KeyEvent(false, VK_TAB, false);
    w.screen.KeyEvent(false, VK_SHIFT, false);
    EXPECT_EQ(std::make_pair(w.table->CurrentRow(), w.table->CurrentColumn()),
              order[(start + order.size() - 1) % order.size()]);

    // RETURN on the cutoff's value cell opens its edit box.
    w.table->SetCurrentCell(cutoff, 4);
    w.screen.KeyEvent(true, VK_RETURN, false);
    w.screen.KeyEvent(false, VK_RETURN, false);
    EXPECT_NE(w.Open<TableCellEdit>(), nullptr);
}

}  // namespace

namespace {

// The table as a panel draws it, in the skin's fonts and heading band with the skin's small
// knob. Rewritten by: TL_UPDATE_REFERENCES=1 build/test_panel
//   --gtest_filter=ParameterTable.SkinnedTableMatchesItsReferenceImage
TEST(ParameterTable, SkinnedTableMatchesItsReferenceImage) {
    FixtureHost host;
    MakeFixture(host);
    host.parameters[3].Set<float>(FT_NORMALIZED, DT_FLOAT, 0.75f);
    // The default skin of the source tree, for this test only.
    SkinList& skins = SkinList::Instance();
    skins.ClearForTests();
    skins.SetSkinsFolder(source_path("skins"));
    skins.AddSkin(std::make_unique<SkinInfo>(&skins, u"default"));
    BuildGammaTables();
    struct skins_cleared {
        ~skins_cleared() { SkinList::Instance().ClearForTests(); }
    } clear_after;
    table_in_window w(&host, {3, 1, 2, 10000});
    w.table->SetCurrentCell(w.RowOf(3), ControlClient_automation2::kKnobColumn);
    const RECT r = w.table->GetRect();
    platform::gfx::Canvas canvas(r.Width(), r.Height());
    w.table->Draw(canvas);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) pixels.push_back(canvas.DevicePixel(x, y));
    const std::string reference = source_path("tests/data/images/parameter_table_skinned.png");
    if (std::getenv("TL_UPDATE_REFERENCES") != nullptr) {
        ASSERT_TRUE(platform::gfx::WritePngFile(reference, pixels.data(), canvas.width(), canvas.height(),
                                                canvas.width()));
    }
    int pw = 0, ph = 0;
    DecodedPixels stored;
    DecodePngFile(reference, pw, ph, stored, false);
    ASSERT_EQ(pw, canvas.width());
    ASSERT_EQ(ph, canvas.height());
    int differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t a = pixels[i], b = stored.colour[i] & 0xFFFFFFu;
        int most = 0;
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                           static_cast<int>((b >> shift) & 0xFF)));
        differing += most > 48 ? 1 : 0;
    }
    EXPECT_LE(differing, static_cast<int>(pixels.size() / 200)) << "the table differs from " << reference;
}

}  // namespace
