// The panel entry objects: "ListEntry3" opening its drop-down list only while writeable (at
// once dropped down after a click), "TL Popup Menu" building its menu (empty entries left out
// with their indexes kept, the choice checked) and writing picks (then 0 when momentary), the
// context menu's pulse on "Menu Selection", and the drawing rules (the chosen item's text,
// word wrap, the style named in any case, grey text), drawn with the default skin.

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "modulepanels/ui_list_entry3.h"
#include "modulepanels/ui_menu_popup.h"
#include "modulepanels/ui_text_entry3.h"
#include "panel/CMyComboBox2.h"
#include "panel/CMyEdit2.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/ContextMenuBuilder.h"
#include "panel/SkinFontSelection.h"
#include "panel/SkinInfo.h"
#include "panel/fit_readout_text.h"
#include "panel/SkinList.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/SystemColours.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"

namespace {

// The parent the entries sit in: it holds them and answers the default skin.
struct panel_host : CPaintObject {
    std::list<CVisualOb*> children;
    SkinInfo* skin = nullptr;
    panel_host() : CPaintObject(nullptr) {}
    // The children are deleted here because the list and this class's iterator override still
    // exist at this point; once the base destructor runs, both are gone.
    ~panel_host() override { DeleteOwnedChildren(); }
    // The iterator is made on the heap and belongs to the caller.
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children); }
    SkinInfo* GetSkin() override { return skin; }
};

// The skin is looked up once per process and then kept, so a later change of TL_SOURCE_DIR has no
// effect. Without that variable the skins folder is taken relative to the working directory. An
// already registered skin is reused before a new one is added.
SkinInfo* default_skin() {
    static SkinInfo* skin = [] {
        const char* root = std::getenv("TL_SOURCE_DIR");
        SkinList& list = SkinList::Instance();
        list.SetSkinsFolder(std::string(root ? root : ".") + "/skins");
        SkinInfo* found = list.FindSkin(u"default");
        return found != nullptr ? found : list.AddSkin(std::make_unique<SkinInfo>(&list, u"default"));
    }();
    return skin;
}

// A pin's value as a panel's variable holds it, recording every write.
template <typename T>
struct value : variable<T, MetaData_none> {
    // Holds the values in the order in which changes were reported. The starting value is not
    // among them, since the base constructor cannot reach this class's override.
    std::vector<T> writes;
    explicit value(T v = T{}) : variable<T, MetaData_none>(v) {}
    void OnValueChanged() override { writes.push_back(this->GetValue()); }
};

// Attaches a variable to the pin with the given index, which must be a control that accepts type
// T. A failed ASSERT leaves only this helper, so the calling test runs on with the failure
// recorded.
template <typename T>
void Join(HasGuiPins& object, int index, value<T>& v) {
    ASSERT_TRUE(dynamic_cast<generic_control*>(object.GetPin(index))->Attach(&v));
}

// The list widget the panel would make: records what it was asked for.
struct list_editor_record {
    // Counts the requests since the record was last reset; the request kept beside it is the
    // latest one.
    int made = 0;
    ui_list_entry3::editor_request request;
};
list_editor_record g_list_editor;
// As a plain function it has no test object to write to, hence the global record. The widget it
// hands back is an empty panel_host, enough for the entry to hold as its open list.
CVisualOb* make_list_editor(const ui_list_entry3::editor_request& request) {
    ++g_list_editor.made;
    g_list_editor.request = request;
    return new panel_host();
}

// Shared by the tests that install the clock and not reset between them, so time only moves
// forward. Every reading adds 1000: the first gives 1000, the second 2000.
std::int64_t g_now = 0;
std::int64_t far_apart_clock() {
    return g_now += 1000;
}  // no two presses make a double click

TEST(ListEntry3, OpensItsListOnlyWhileWriteableAndDroppedDownAfterAClick) {
    // Clock and editor factory are static settings that outlive this test; both are put back to
    // null at its end so that later tests do not inherit them.
    CVisualOb::SetClock(&far_apart_clock);
    ui_list_entry3::SetEditorFactory(&make_list_editor);
    // Being writeable decides whether a list is made at all, and the click decides only whether it
    // starts dropped down. Both read-only rows therefore expect no request, whichever way the
    // focus came.
    const struct {
        bool writeable;
        bool click;  // a click, else the focus from the keyboard
        int made;
        bool drop_down;
    } cases[] = {
        {true, true, 1, true}, {true, false, 1, false}, {false, true, 0, false}, {false, false, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.writeable) + (c.click ? " click" : " focus"));
        // Cleared for every row, since the record is global and would otherwise carry over the
        // count of the row before.
        g_list_editor = {};
        panel_host host;
        auto* entry = new ui_list_entry3();
        host.AddOwnedChild(entry);
        entry->SetRect(RECT{0, 0, 80, 20});
        value<int32_t> choice(2);
        value<std::u16string> items(u"a,b,c");
        value<bool> writeable(c.writeable);
        Join(*entry, ui_list_entry3::PN_CHOICE, choice);
        Join(*entry, ui_list_entry3::PN_ITEM_LIST, items);
        // Pin 3 is the writeable flag; it is joined before the click or focus, because that is
        // when the entry decides about opening.
        Join(*entry, 3, writeable);
        if (c.click)
            entry->OnLButtonDown(0, 5, 5);
        else
            entry->SetFocus();
        // Once a list has been opened the focus may lie with it instead of the entry, so the focus
        // is checked only for rows that open none.
        EXPECT_TRUE(host.GetFocusedVisual() == entry || c.made == 1) << "the entry took the focus";
        EXPECT_EQ(g_list_editor.made, c.made);
        if (c.made == 1) {
            EXPECT_EQ(g_list_editor.request.drop_down, c.drop_down);
            // The request must carry the addresses of the joined variables themselves, so that a
            // pick in the list lands directly in the value the entry shows.
            EXPECT_EQ(g_list_editor.request.choice, &choice);
            EXPECT_EQ(g_list_editor.request.item_list, &items);
        }
        entry->SetFocus();  // a list already open: no second one
        EXPECT_EQ(g_list_editor.made, c.made);
    }
    ui_list_entry3::SetEditorFactory(nullptr);
    CVisualOb::SetClock(nullptr);
}

// Searches the direct children only, not deeper levels, and returns the first one of type T, or
// null if there is none. The iterator is owned here and freed on every way out.
template <class T>
T* FirstChild(CVisualOb& v) {
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (auto* t = dynamic_cast<T*>(it->Current())) return t;
    return nullptr;
}

// The real editing widgets in a view on the headless screen: a click on "ListEntry3" opens
// the panel's drop-down list dropped down, a click on "TextEntry3" its edit box, each on the
// values the entry shows, and what the user picks or types lands there.
TEST(EntryEditors, ThePanelsListAndEditBoxOpenOnTheEntrysValues) {
    CVisualOb::SetClock(&far_apart_clock);
    // Screen, window and view are declared in this order so that they are destroyed in reverse:
    // the view goes before the window it points to, and the window before its screen.
    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    host.CreateTopLevel(screen, RECT{0, 0, 240, 120}, platform::window::WS_VISIBLE);
    CTessaLoomViewVST view;
    view.SetRect(RECT{0, 0, 240, 120});
    view.SetParentWindow(&host);
    auto* panel = new panel_host();  // the view holds one child: the panel
    view.AddOwnedChild(panel);
    panel->SetRect(RECT{0, 0, 240, 120});
    auto* list = new ui_list_entry3();
    auto* text = new ui_text_entry3();
    panel->AddOwnedChild(list);
    panel->AddOwnedChild(text);
    list->SetRect(RECT{10, 10, 110, 32});
    text->SetRect(RECT{10, 50, 110, 72});
    value<int32_t> choice(1);
    value<std::u16string> items(u"a,b,c");
    value<std::u16string> words(u"hello");
    Join(*list, ui_list_entry3::PN_CHOICE, choice);
    Join(*list, ui_list_entry3::PN_ITEM_LIST, items);
    Join(*text, ui_text_entry3::PN_TEXT, words);
    // The view is attached only after the tree is built, sized and joined to its values, and
    // before the clicks that open the editing widgets.
    view.Attach();

    list->OnLButtonDown(0, 5, 5);
    // The box is looked up as a child of the entry, not of the panel: the entry itself holds the
    // editor it opened.
    auto* box = FirstChild<CMyComboBox3>(*list);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->GetDroppedState()) << "a click drops the list down";
    EXPECT_EQ(box->GetCount(), 3);
    EXPECT_EQ(box->GetCurSel(), 1);
    // Writing through the box's value pin stands for the user's pick and must reach the joined
    // variable without any further call.
    box->ValuePin().SetValue(2);  // the user's pick
    EXPECT_EQ(choice.GetValue(), 2);

    text->OnLButtonDown(0, 5, 5);
    auto* edit = FirstChild<CMyEdit3>(*text);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text().GetValue(), u"hello");
    edit->Text().SetValue(u"typed");
    EXPECT_EQ(words.GetValue(), u"typed");

    // Detached first, then emptied by hand: the values are declared after the view and would be
    // destroyed before it at the end of the scope, so the entries and their open editors are
    // deleted while those values still exist.
    view.Detach();
    view.DeleteOwnedChildren();
    CVisualOb::SetClock(nullptr);
}

TEST(PopupMenu, MenuLeavesOutEmptyEntriesKeepsIndexesAndPicksPulseWhenMomentary) {
    panel_host host;
    auto* menu = new ui_menu_popup();
    host.AddOwnedChild(menu);
    value<int32_t> choice(7);
    // An item without a number takes the one before it plus one, so Off is 0, Slow is 7 and Fast
    // is 8. The empty entry gets no menu line but still uses up a position.
    value<std::u16string> items(u"Off,,Slow=7,Fast");
    value<bool> momentary(false);
    Join(*menu, ui_menu_popup::PN_CHOICE, choice);
    Join(*menu, ui_menu_popup::PN_ITEM_LIST, items);
    Join(*menu, ui_menu_popup::PN_MOMENTARY, momentary);
    menu->OpenMenu();
    const auto& entries = menu->ContextMenu().Entries();
    // Stops the test on a wrong count, because the loop below indexes three entries.
    ASSERT_EQ(entries.size(), 3u);
    // The id is 41551 plus the position in the item text, not the item's value: Fast is at
    // position 3 and gets 41554, while the missing 41552 belongs to the empty entry. Kind 1 marks
    // Slow because the choice is 7.
    const struct {
        int id;
        const char16_t* text;
        int kind;
    } expected[] = {{41551, u"Off", 0}, {41553, u"Slow", 1}, {41554, u"Fast", 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].id, expected[i].id);
        EXPECT_EQ(entries[i].text, expected[i].text);
        EXPECT_EQ(entries[i].kind, expected[i].kind);
        EXPECT_EQ(entries[i].client, menu);
    }
    EXPECT_EQ(host.GetMenuTarget(), menu);

    // A momentary pick writes the item's value and then 0, as in {7, 0}. Picking Off that way
    // shows a single 0, as its value and the closing 0 are the same. Id 41560 would be position 9
    // of a list of four and must write nothing.
    const struct {
        bool momentary;
        int id;
        std::vector<int32_t> writes;
    } picks[] = {{false, 41554, {8}}, {true, 41553, {7, 0}}, {true, 41551, {0}}, {false, 41560, {}}};
    for (const auto& p : picks) {
        SCOPED_TRACE(p.id);
        // 99 is the value of no item, so each valid pick is a real change. The record is cleared
        // afterwards to keep this preparation out of the comparison.
        choice.SetValue(99, nullptr);
        choice.writes.clear();
        momentary.SetValue(p.momentary, nullptr);
        menu->OnContextMenuCommand(p.id, 0, 0);
        EXPECT_EQ(choice.writes, p.writes);
    }
}

TEST(EntryContextMenu, APickPulsesMenuSelection) {
    panel_host host;
    std::vector<HasGuiPins*> objects;
    auto* list = new ui_list_entry3();
    auto* text = new ui_text_entry3();
    auto* popup = new ui_menu_popup();
    for (CVisualOb* v :
         {static_cast<CVisualOb*>(list), static_cast<CVisualOb*>(text), static_cast<CVisualOb*>(popup)})
        host.AddOwnedChild(v);
    // The three classes are handled through their shared pin interface, so one loop body checks
    // that they treat the context menu alike.
    for (HasGuiPins* object :
         {static_cast<HasGuiPins*>(list), static_cast<HasGuiPins*>(text), static_cast<HasGuiPins*>(popup)}) {
        value<std::u16string> items(u"Copy,Paste=5");
        value<int32_t> selection;
        // Pins 6 and 7 are the menu's item text and its selection in all three classes, which is
        // why plain numbers serve here. Renumbering the pins of one class breaks this loop.
        Join(*object, 6, items);
        Join(*object, 7, selection);
        // The cast goes sideways from the pin interface to the visual side of the same object,
        // which needs dynamic_cast.
        CVisualOb* visual = dynamic_cast<CVisualOb*>(object);
        ContextMenuBuilder menu;
        visual->AddContextMenuItems(&menu, 0, 0);
        const auto& entries = menu.Entries();
        ASSERT_EQ(entries.size(), 2u);
        // These ids lie apart from the 41551 range of the popup menu's own entries. ui_menu_popup
        // receives both sorts through OnContextMenuCommand and has to tell them apart by id.
        EXPECT_EQ(entries[1].id, 41306);
        EXPECT_EQ(entries[1].text, u"Paste");
        EXPECT_EQ(entries[1].group, 101);
        visual->OnContextMenuCommand(41306, 0, 0);
        // The command carries the id, yet what is written is the 5 from "Paste=5". The 0 after it
        // returns the selection to rest, so picking the same entry again is once more a change.
        EXPECT_EQ(selection.writes, (std::vector<int32_t>{5, 0}));
    }
}

// Draws `entry` on black and answers the pixels.
std::vector<platform::gfx::COLORREF> Drawn(ui_entry_base& entry, int w, int h) {
    platform::gfx::Canvas dc(w, h);
    // The black ground has the value 0, so that any other pixel value counts as drawn by the
    // entry.
    dc.FillSolidRect(RECT{0, 0, w, h}, 0);
    entry.Draw(dc);
    std::vector<platform::gfx::COLORREF> pixels;
    // Pixels are stored row by row, the one at x, y at index y * w + x; InkBelow depends on this
    // order.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.push_back(dc.GetPixel(x, y));
    return pixels;
}

// Looks from the start of the given row, that row included, down to the last pixel. The width must
// be the one the pixels were drawn with: row 22 at width 90 starts at index 1980.
bool InkBelow(const std::vector<platform::gfx::COLORREF>& pixels, int w, int row) {
    for (std::size_t i = static_cast<std::size_t>(row * w); i < pixels.size(); ++i)
        if (pixels[i] != 0) return true;
    return false;
}

TEST(EntryDrawing, TextStyleWrapAndGrey) {
    ASSERT_NE(default_skin(), nullptr);
    panel_host host;
    host.skin = default_skin();
    constexpr int w = 90, h = 60;

    auto* list = new ui_list_entry3();
    host.AddOwnedChild(list);
    list->SetRect(RECT{0, 0, w, h});
    // The items count from 0, so "a,b,c" covers 0 to 2 and 3 lies just past the end. The shown
    // text is then empty rather than the nearest item.
    value<int32_t> choice(3);
    value<std::u16string> items(u"a,b,c");
    Join(*list, ui_list_entry3::PN_CHOICE, choice);
    Join(*list, ui_list_entry3::PN_ITEM_LIST, items);
    EXPECT_EQ(list->ShownText(), u"");
    EXPECT_FALSE(InkBelow(Drawn(*list, w, h), w, 0)) << "a choice not in the list draws nothing";
    choice.SetValue(1, nullptr);
    EXPECT_EQ(list->ShownText(), u"b");
    EXPECT_TRUE(InkBelow(Drawn(*list, w, h), w, 0));

    auto* text = new ui_text_entry3();
    host.AddOwnedChild(text);
    text->SetRect(RECT{0, 0, w, h});
    value<std::u16string> words(u"alpha beta gamma delta epsilon");
    value<bool> multiline(false);
    value<std::u16string> style(u"normal");
    value<bool> greyed(false);
    Join(*text, ui_text_entry3::PN_TEXT, words);
    Join(*text, ui_text_entry3::PN_MULTILINE, multiline);
    Join(*text, ui_text_entry3::PN_STYLE, style);
    Join(*text, 4, greyed);
    // Kept as the reference picture for the style comparison further down, which is why multiline
    // is switched off again before the style changes.
    const auto single = Drawn(*text, w, h);
    // Row 22 lies below the first line of text, so ink from there on can only come from a second
    // line.
    EXPECT_FALSE(InkBelow(single, w, 22)) << "one line only";
    multiline.SetValue(true, nullptr);
    EXPECT_TRUE(InkBelow(Drawn(*text, w, h), w, 22)) << "words wrap onto further lines";
    multiline.SetValue(false, nullptr);

    style.SetValue(u"user 1", nullptr);
    const auto user1 = Drawn(*text, w, h);
    EXPECT_NE(user1, single) << "the style picks another font category";
    // The whole picture is compared, so the upper-case name has to select the very same font and
    // colours, not merely something other than normal.
    style.SetValue(u"USER 1", nullptr);
    EXPECT_EQ(Drawn(*text, w, h), user1) << "in any case";

    greyed.SetValue(true, nullptr);
    const auto grey = Drawn(*text, w, h);
    const platform::gfx::COLORREF g = platform::gfx::GetSysColor(platform::gfx::COLOR_GRAYTEXT);
    bool found = false;
    // One pixel of exactly the grey-text colour is enough; the others may be background or blended
    // edges of the letters.
    for (auto p : grey) found = found || p == g;
    EXPECT_TRUE(found) << "greyed text is drawn in the grey-text colour";
}


// One line wider than the entry: a reading sheds decimals and keeps its unit, any other text ends
// in an ellipsis; each is drawn exactly as an entry holding the shorter text.
TEST(EntryDrawing, OneLineThatDoesNotFitShedsDecimalsOrEndsInAnEllipsis) {
    ASSERT_NE(default_skin(), nullptr);
    panel_host host;
    host.skin = default_skin();
    constexpr int h = 24;
    // Used only for measuring text, so its size does not matter. The font selected into it is that
    // of the "normal" style, the same style the entries below are given; with another one the
    // measured widths would not match the drawing.
    platform::gfx::Canvas measure(10, 10);
    SkinFontSelection font(default_skin(), measure, u"normal", -1);
    const auto width_of = [&measure](std::u16string_view t) { return static_cast<int>(measure.GetTextExtent(t).cx); };
    const int inset = 2 * ui_entry_base::kInset - 1;  // the box is the entry less its insets, and a pixel more

    struct Case {
        const char16_t* text;
        int room;  // pixels for the text
        std::u16string shown;
    };
    // Room for "0.0013 s" and one spare pixel, too little for one more digit. The reading
    // 0.00127026 must therefore be rounded to four decimals, not just cut off, which would give
    // 0.0012.
    const int reading_room = width_of(u"0.0013 s") + 1;
    const int words_room = 90 - inset;
    // The ellipsis row computes its expected text with the same measuring function, so it holds
    // for whatever widths the skin's font has. The last row fits as it is and must stay unchanged.
    const Case cases[] = {
        {u"0.00127026 s", reading_room, u"0.0013 s"},
        {u"alpha beta gamma delta epsilon", words_room,
         fit_with_ellipsis(u"alpha beta gamma delta epsilon", words_room, width_of)},
        {u"short", words_room, u"short"},
    };
    for (const Case& c : cases) {
        // Serves only as a label in failure messages; narrowing the characters to char turns the
        // ellipsis into another sign.
        SCOPED_TRACE(std::string(c.shown.begin(), c.shown.end()));
        // Adds back what the entry takes off, so that exactly c.room pixels are left for the text.
        // For the two word rows this gives a width of 90.
        const int w = c.room + inset;
        auto* wide = new ui_text_entry3();
        auto* fitted = new ui_text_entry3();
        host.AddOwnedChild(wide);
        host.AddOwnedChild(fitted);
        value<std::u16string> long_text(c.text), short_text(c.shown), style(u"normal");
        Join(*wide, ui_text_entry3::PN_TEXT, long_text);
        Join(*fitted, ui_text_entry3::PN_TEXT, short_text);
        // Both entries get the same style and rectangle, which leaves the text as the only
        // difference between the two pictures.
        for (ui_text_entry3* e : {wide, fitted}) {
            Join(*e, ui_text_entry3::PN_STYLE, style);
            e->SetRect(RECT{0, 0, w, h});
        }
        // Makes sure the expected text itself fits. Otherwise the second entry would shorten it
        // too, and equal pictures would prove nothing.
        EXPECT_LE(width_of(c.shown), c.room);
        EXPECT_EQ(Drawn(*wide, w, h), Drawn(*fitted, w, h));
    }
    // The expected text came from fit_with_ellipsis, so it is checked separately that it really
    // was shortened and ends in the single ellipsis character, not three dots.
    EXPECT_EQ(cases[1].shown.back(), u'\u2026');
}

}  // namespace
