// The window layer's own controls on the headless screen: editing in the edit box (caret,
// selection by keys and mouse, clipboard, Unicode, multi-line), the drop-down list's placement,
// keys, wheel and type-ahead, and the push button's click.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/window/ComboBox.h"
#include "platform/window/EditBox.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/PushButton.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;
using platform::gfx::RECT;

namespace {

using Action = std::function<void(HeadlessScreen&)>;

// Sends a press and a release of one key with the repeat flag off. No CharEvent is sent, so these
// actions cover the key handling alone, and text has to come from type().
Action key(std::uint32_t vk) {
    return [vk](HeadlessScreen& s) {
        s.KeyEvent(true, vk, false);
        s.KeyEvent(false, vk, false);
    };
}
// The modifier goes down before the key and comes up after it, so the control sees it held while
// it handles the key. With another order, Ctrl+C would arrive as a plain C.
Action with(std::uint32_t modifier, std::uint32_t vk) {
    return [modifier, vk](HeadlessScreen& s) {
        s.KeyEvent(true, modifier, false);
        s.KeyEvent(true, vk, false);
        s.KeyEvent(false, vk, false);
        s.KeyEvent(false, modifier, false);
    };
}
// Sends one character event per code point, without key presses. U+1F600 therefore arrives as a
// single event, though it takes two UTF-16 units once it is in the field's text.
Action type(std::u32string text) {
    return [text](HeadlessScreen& s) {
        for (char32_t c : text) s.CharEvent(static_cast<std::uint32_t>(c));
    };
}

class CountingEdit : public EditBox {
public:
    // Counts the change notices, so that the test can tell a real edit from a key that left the
    // text alone.
    void OnEditChange() override { ++changes; }
    int changes = 0;
};

// Runs a script of input on a fresh screen for each row, then compares the text, the selection and
// whether a change was reported. The clipboard rows put their own text there first, so no row
// depends on the one before it.
TEST(EditBox, EditsAsDesktopFieldsDo) {
    struct Case {
        const char* what;
        std::u16string text;
        std::uint32_t style;
        std::vector<Action> actions;
        std::u16string expected;
        // Offsets into the UTF-16 text, with the start not above the end; they are equal when
        // there is just a caret. Select all on "ro" gives 0 and 2.
        int sel_start, sel_end;
    };
    // The multi-line rows add ES_WANTRETURN so that Return goes into the text. The field stores it
    // as a line feed: typing "a\rb" gives "a\nb", Up moves from the end of the second line to
    // offset 1, and "x" then makes "ax\nb" with the caret at 2.
    const std::uint32_t single = WS_VISIBLE | WS_BORDER, multi = single | ES_MULTILINE | ES_WANTRETURN;
    // Rows with a starting text first press Home, End or Ctrl+A, so they don't rely on where
    // SetWindowText leaves the caret. In the cut row, Shift+Left selects "c" of "abc", Ctrl+X
    // leaves "ab", and pasting after Home gives "cab" with the caret at 1.
    const Case cases[] = {
        {"typing a non-ASCII text", u"", single, {type(U"h\u00E9llo")}, u"h\u00E9llo", 5, 5},
        {"Home then typing inserts in front",
         u"abc",
         single,
         {key(VK_END), key(VK_HOME), type(U"x")},
         u"xabc",
         1,
         1},
        {"Shift+Left twice selects, typing replaces",
         u"abcd",
         single,
         {key(VK_END), with(VK_SHIFT, VK_LEFT), with(VK_SHIFT, VK_LEFT), type(U"Z")},
         u"abZ",
         3,
         3},
        {"Delete at the start, Backspace at the end",
         u"abcd",
         single,
         {key(VK_HOME), key(VK_DELETE), key(VK_END), key(VK_BACK)},
         u"bc",
         2,
         2},
        {"Shift+Home selects back to the start",
         u"abcd",
         single,
         {key(VK_END), with(VK_SHIFT, VK_HOME), key(VK_BACK)},
         u"",
         0,
         0},
        {"copy and paste",
         u"ab",
         single,
         {with(VK_CONTROL, 'A'), with(VK_CONTROL, 'C'), key(VK_END), with(VK_CONTROL, 'V')},
         u"abab",
         4,
         4},
        {"cut and paste in front",
         u"abc",
         single,
         {key(VK_END), with(VK_SHIFT, VK_LEFT), with(VK_CONTROL, 'X'), key(VK_HOME), with(VK_CONTROL, 'V')},
         u"cab",
         1,
         1},
        {"a character beyond 16 bits is one step",
         u"a",
         single,
         {key(VK_END), type(U"\U0001F600"), key(VK_LEFT), key(VK_RIGHT), key(VK_BACK), type(U"b")},
         u"ab",
         2,
         2},
        {"Return starts a line in a multi-line field",
         u"",
         multi,
         {type(U"a\rb"), key(VK_UP), type(U"x")},
         u"ax\nb",
         2,
         2},
        {"Return types nothing in a single line", u"ab", single, {key(VK_END), type(U"\r\t")}, u"ab", 2, 2},
        {"a read-only field keeps its text but copies",
         u"ro",
         single | ES_READONLY,
         {with(VK_CONTROL, 'A'), with(VK_CONTROL, 'C'), type(U"x"), key(VK_BACK)},
         u"ro",
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared in the order screen, parent, control, so that they are destroyed in reverse and
        // the control goes before the windows it depends on.
        HeadlessScreen screen;
        Window top;
        top.CreateTopLevel(screen, RECT{0, 0, 300, 200}, WS_VISIBLE);
        CountingEdit edit;
        edit.Create(top, RECT{10, 10, 200, 60}, 1, c.style);
        edit.SetWindowText(c.text);
        // Key and character events go to the window with the focus, so this has to come before the
        // actions.
        edit.SetFocus();
        for (const Action& a : c.actions) a(screen);
        EXPECT_EQ(edit.GetWindowText(), c.expected);
        EXPECT_EQ(edit.SelStart(), c.sel_start);
        EXPECT_EQ(edit.SelEnd(), c.sel_end);
        // Also shows that SetWindowText reports no change, since the rows that keep their text
        // expect a count of zero. A new row that edits the text and ends with the original would
        // fail here.
        EXPECT_EQ(edit.changes > 0, c.expected != c.text);
    }
}

TEST(EditBox, PressAndDragSelectsAndShiftClickExtends) {
    HeadlessScreen screen;
    Window top;
    top.CreateTopLevel(screen, RECT{0, 0, 300, 100}, WS_VISIBLE);
    EditBox edit;
    edit.Create(top, RECT{0, 0, 300, 30}, 1, WS_VISIBLE);
    edit.SetWindowText(u"one two three");
    const int y = 15;
    // Measures with the edit box's own font, so the test holds for whatever font is in use. The
    // point after "one " is offset 4 and the one after "one two" is offset 7.
    const int x_two = 1 + edit.GetFont()->TextWidth(u"one ");
    const int x_end = 1 + edit.GetFont()->TextWidth(u"one two");
    screen.MouseEvent(Screen::Mouse::left_down, x_two, y, 0);
    screen.MouseEvent(Screen::Mouse::move, x_end, y, MK_LBUTTON);
    screen.MouseEvent(Screen::Mouse::left_up, x_end, y, 0);
    EXPECT_EQ(edit.SelStart(), 4);
    EXPECT_EQ(edit.SelEnd(), 7);
    // Offset 0 lies before the anchor at 4, so the selection becomes 0 to 4 and the old end at 7
    // is given up. SelStart stays the smaller offset even though the selection now runs backwards.
    screen.MouseEvent(Screen::Mouse::left_down, 1, y, MK_SHIFT);
    screen.MouseEvent(Screen::Mouse::left_up, 1, y, 0);
    EXPECT_EQ(edit.SelStart(), 0);
    EXPECT_EQ(edit.SelEnd(), 4);  // the anchor stays where the drag began
}

TEST(EditBox, PastedTextStopsAtTheLimitAndALongLineStillFindsItsPositions) {
    HeadlessScreen screen;
    Window top;
    top.CreateTopLevel(screen, RECT{0, 0, 300, 100}, WS_VISIBLE);
    EditBox edit;
    edit.Create(top, RECT{0, 0, 300, 30}, 1, WS_VISIBLE);
    // Puts the text straight on the screen's clipboard, which the edit box pastes from.
    screen.CopyText(std::u16string(40000, u'x'));
    edit.SetFocus();
    with(VK_CONTROL, 'V')(screen);
    // A paste that is too long is cut to the limit, not refused as a whole.
    EXPECT_EQ(edit.GetWindowText().size(), EditBox::kMaxLength);
    // The caret is at the end after the paste, so a point far to the right gives the last offset.
    // Points outside the text are clamped to its nearest end, as the check at x = -50 shows on the
    // left.
    EXPECT_EQ(edit.PositionFromPoint(10000, 5), static_cast<int>(EditBox::kMaxLength));
    key(VK_HOME)(screen);  // scrolled back to the start
    EXPECT_EQ(edit.PositionFromPoint(-50, 5), 0);
}

class CountingCombo : public ComboBox {
public:
    void OnSelChange() override { ++changes; }
    int changes = 0;
};

TEST(ComboBox, OpensBelowOrAboveToFitAndChoosesByKeyWheelAndTyping) {
    struct Case {
        const char* what;
        // The face is 20 pixels high in a window 300 high. At 20 there is room below, and the list
        // starts at 40; at 260 just 20 pixels are left below, so the list has to end at 260.
        int face_top;
        std::vector<Action> actions;
        bool opens_above;
        std::u16string chosen;
    };
    // The default point (50, 30) is on the face when its top is 20. The inner lambda copies the
    // arguments because it runs after this call has returned.
    auto wheel = [](int delta, int x = 50, int y = 30) { return [=](HeadlessScreen& s) { s.WheelEvent(x, y, delta, 0); }; };
    // Rows start from Apple. Two Downs reach Blueberry, and a positive wheel delta steps from
    // Cherry back to Carrot. For "ch" the prefix grows past Carrot to Cherry, while no item starts
    // with "bb", so the second "b" moves on from Banana to Blueberry.
    const Case cases[] = {
        {"Down chooses the next item", 20, {key(VK_DOWN), key(VK_DOWN)}, false, u"Blueberry"},
        {"the wheel steps back", 20, {key(VK_END), wheel(120)}, false, u"Carrot"},
        {"the wheel away from the face changes nothing", 20, {key(VK_END), wheel(120, 180, 200)}, false, u"Cherry"},
        {"type-ahead finds the prefix typed", 20, {type(U"ch")}, false, u"Cherry"},
        {"the same letter again steps through its items", 20, {type(U"bb")}, false, u"Blueberry"},
        {"near the bottom the list opens above", 260, {key(VK_HOME)}, true, u"Apple"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessScreen screen;
        Window top;
        top.CreateTopLevel(screen, RECT{0, 0, 200, 300}, WS_VISIBLE);
        CountingCombo combo;
        combo.Create(top, RECT{10, c.face_top, 150, c.face_top + 20}, 1, WS_VISIBLE | CBS_DROPDOWNLIST);
        for (const char16_t* item : {u"Apple", u"Banana", u"Blueberry", u"Carrot", u"Cherry"})
            combo.AddString(item);
        combo.SetCurSel(0);
        combo.SetFocus();
        for (const Action& a : c.actions) a(screen);
        EXPECT_EQ(combo.GetLBText(combo.GetCurSel()), c.chosen);
        // A click on the face drops the list.
        screen.MouseEvent(Screen::Mouse::left_down, 50, c.face_top + 10, 0);
        // The press drops the list, and the release over the face must not close it again.
        screen.MouseEvent(Screen::Mouse::left_up, 50, c.face_top + 10, 0);
        ASSERT_TRUE(combo.GetDroppedState());
        // This is in screen coordinates. The top-level window sits at (0, 0), so the values
        // compare directly with face_top.
        const RECT list = combo.DroppedList()->GetWindowRect();
        if (c.opens_above)
            EXPECT_EQ(list.bottom, c.face_top);
        else
            EXPECT_EQ(list.top, c.face_top + 20);
        // A click on the list's first item chooses it and closes the list.
        screen.MouseEvent(Screen::Mouse::left_down, 50, list.top + 3, 0);
        screen.MouseEvent(Screen::Mouse::left_up, 50, list.top + 3, 0);
        EXPECT_FALSE(combo.GetDroppedState());
        // Lets work put off to the next turn run while the combo, its parent and the screen still
        // exist.
        screen.Turn();
    }
}

TEST(ComboBox, ALongListScrollsByWheelAndByDraggingItsBar) {
    // 300 items: the wheel moves three a notch over the open list, and the bar's thumb (an
    // item high at least) dragged to the bottom shows the last item.
    struct Case {
        const char* what;
        // Gets the open list's rectangle in screen coordinates, so the scripts can aim at its rows
        // or its bar.
        std::function<void(HeadlessScreen&, const RECT&)> scroll;
        bool last_row;  // click the last visible row (else the first)
        std::u16string chosen;
    };
    const Case cases[] = {
        {"one notch of the wheel", [](HeadlessScreen& s, const RECT& l) { s.WheelEvent(l.left + 20, l.top + 20, -120, 0); },
         false, u"Item 3"},
        {"two notches back up", [](HeadlessScreen& s, const RECT& l) {
             // The first visible item goes from 0 to 3, then by two notches to 9, then back by two
             // to 3.
             s.WheelEvent(l.left + 20, l.top + 20, -120, 0);
             s.WheelEvent(l.left + 20, l.top + 20, -240, 0);
             s.WheelEvent(l.left + 20, l.top + 20, 240, 0);
         }, false, u"Item 3"},
        {"the thumb dragged to the bottom", [](HeadlessScreen& s, const RECT& l) {
             // The list starts at the top and the thumb is at least an item high, so 4 pixels down
             // hits the thumb even with 300 items.
             s.MouseEvent(Screen::Mouse::left_down, l.right - 3, l.top + 4, 0);
             // The pointer goes far below the list, so this also needs the drag to go on outside
             // the window and the thumb to stop at the end of its track.
             s.MouseEvent(Screen::Mouse::move, l.right - 3, l.bottom + 400, 0);
             s.MouseEvent(Screen::Mouse::left_up, l.right - 3, l.bottom + 400, 0);
         }, true, u"Item 299"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessScreen screen;
        Window top;
        top.CreateTopLevel(screen, RECT{0, 0, 200, 300}, WS_VISIBLE);
        CountingCombo combo;
        combo.Create(top, RECT{10, 20, 150, 40}, 1, WS_VISIBLE | CBS_DROPDOWNLIST);
        for (int i = 0; i < 300; ++i) combo.AddString(u"Item " + platform::utf8_to_utf16(std::to_string(i)));
        combo.SetCurSel(0);
        combo.SetFocus();
        screen.MouseEvent(Screen::Mouse::left_down, 50, 30, 0);
        screen.MouseEvent(Screen::Mouse::left_up, 50, 30, 0);
        ASSERT_TRUE(combo.GetDroppedState());
        const RECT list = combo.DroppedList()->GetWindowRect();
        c.scroll(screen, list);
        ASSERT_TRUE(combo.GetDroppedState()) << "scrolling leaves the list open";
        // Clicking a visible row and reading the chosen item shows how far the list has scrolled.
        // Three pixels inside the edge is enough to hit the first or last row.
        const int y = c.last_row ? list.bottom - 3 : list.top + 3;
        screen.MouseEvent(Screen::Mouse::left_down, 50, y, 0);
        screen.MouseEvent(Screen::Mouse::left_up, 50, y, 0);
        EXPECT_FALSE(combo.GetDroppedState());
        EXPECT_EQ(combo.GetLBText(combo.GetCurSel()), c.chosen);
        screen.Turn();
    }
}

class CountingButton : public PushButton {
public:
    void OnClicked() override { ++clicks; }
    int clicks = 0;
};

// Presses by mouse and by key act on release; a mouse release counts only while the pointer is
// over the button.
TEST(PushButton, ClicksOnReleaseOverItOrOfTheSpaceBar) {
    HeadlessScreen screen;
    Window top;
    top.CreateTopLevel(screen, RECT{0, 0, 200, 100}, WS_VISIBLE);
    CountingButton button;
    button.Create(top, RECT{10, 10, 60, 30}, 1, WS_VISIBLE, u"Go");
    screen.MouseEvent(Screen::Mouse::left_down, 20, 20, 0);
    EXPECT_TRUE(button.IsPressed());
    screen.MouseEvent(Screen::Mouse::left_up, 20, 20, 0);
    EXPECT_EQ(button.clicks, 1);
    // Released away from it: no click.
    screen.MouseEvent(Screen::Mouse::left_down, 20, 20, 0);
    // Leaving the button while holding the mouse button lifts it, and the release at (150, 80)
    // then does nothing.
    screen.MouseEvent(Screen::Mouse::move, 150, 80, MK_LBUTTON);
    EXPECT_FALSE(button.IsPressed());
    screen.MouseEvent(Screen::Mouse::left_up, 150, 80, 0);
    EXPECT_EQ(button.clicks, 1);
    // The test sets no focus itself: the earlier mouse press gave it to the button, which is why
    // the space bar arrives there.
    screen.KeyEvent(true, VK_SPACE, false);
    // A held space bar repeats its key-down. The count must stay at 1 until the release adds one
    // click.
    screen.KeyEvent(true, VK_SPACE, true);
    EXPECT_EQ(button.clicks, 1);
    screen.KeyEvent(false, VK_SPACE, false);
    EXPECT_EQ(button.clicks, 2);
}

}  // namespace
