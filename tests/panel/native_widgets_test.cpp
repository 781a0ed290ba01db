// The panel's widgets around window-layer controls and its drawn text fields, on the headless
// screen: what they show of a parameter or a value, what the user's input writes back, and
// how the in-place editors open, commit and go away.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/values/GuiPin.h"
#include "document/values/generic_parameter.h"
#include "document/values/variable.h"
#include "panel/CMyBrowseButton2.h"
#include "panel/CMyButton.h"
#include "panel/CMyComboBox2.h"
#include "panel/CMyCombobox.h"
#include "panel/CMyCpuLoadWnd.h"
#include "panel/CMyEdit.h"
#include "panel/CMyEdit2.h"
#include "panel/CMySliderCtrl.h"
#include "panel/CMySpinButtonCtrl.h"
#include "panel/CMyTextLabel.h"
#include "panel/CMyTextLabel2.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/NativeControlSupport.h"
#include "panel/SkinInfo.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/ScriptedFileDialog.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;

namespace {

// A parameter that keeps a value text, a normalised value and an enum list, and records what
// the widgets write.
class TestParameter : public generic_parameter {
public:
    explicit TestParameter(int32_t datatype, std::u16string value = {}, std::u16string list = {})
        : datatype_(datatype), value_(std::move(value)), list_(std::move(list)) {}

    // What the program does: a new value, and the notice of it.
    void Change(const std::u16string& value) {
        // The text is stored before the notice goes out, so a widget that reads GetValueText()
        // while handling the notice finds the new value. Nothing is added to text_sets, which
        // keeps the program's changes apart from what the widgets write.
        value_ = value;
        NotifyValueChanged();
    }
    void ChangeList(const std::u16string& list) {
        // Same order as in Change(): the new list has to be in place before a widget is told to
        // refill from it.
        list_ = list;
        NotifyEnumListChanged();
    }

    float GetNormalized() override { return normalized_; }
    // Records the position and stops there: no notice is sent and the value text stays as it was,
    // so the normalised value and the text are independent in this double.
    void SetNormalized(float position) override {
        normalized_ = position;
        normalized_sets.push_back(position);
    }
    std::u16string ExtraText1() override { return {}; }
    bool ExtraBool1() override { return false; }
    bool ExtraBool2() override { return true; }
    bool IsEditable() override { return true; }
    std::u16string GetValueText() override { return value_; }
    // Keeps the text exactly as given, with no parsing or range check, and sends no notice. What a
    // widget shows after its own write is therefore not the result of an echo from here.
    void SetValueFromText(const std::u16string& text) override {
        value_ = text;
        text_sets.push_back(text);
    }
    std::u16string GetName() override { return u"p"; }
    void SetName(const std::u16string&) override {}
    int32_t GetDatatype() override { return datatype_; }
    std::u16string GetEnumListText() override { return list_; }
    std::u16string GetHint() override { return u"hint"; }
    std::u16string ExtraText2() override { return {}; }
    bool ExtraBool3() override { return false; }

    // Public so that a test can set a starting position directly, which leaves normalized_sets
    // empty until a widget writes.
    float normalized_ = 0.0f;
    std::vector<std::u16string> text_sets;
    std::vector<float> normalized_sets;

private:
    int32_t datatype_;
    std::u16string value_;
    std::u16string list_;
};

// A text variable that counts every set asked of it, equal values included.
class CountingText : public variable<std::u16string, MetaData_filename> {
public:
    // Counts before handing on to the base class, so a write of the value already held is seen
    // too. StoreValue() is not overridden and gives a test a starting value without raising the
    // count.
    void SetValue(const std::u16string& value, generic_control* source) override {
        ++sets;
        variable::SetValue(value, source);
    }
    int sets = 0;
};

// The editor's window (at 0,0 of the screen), its view and a panel; widgets go on the panel.
class Widgets : public ::testing::Test {
protected:
    // With the host at the screen's origin and the view at 0,0 inside it, a widget's rectangle on
    // the panel can be used directly as screen coordinates for the mouse.
    void SetUp() override { host.CreateTopLevel(screen, RECT{0, 0, 400, 300}, WS_VISIBLE); }
    // Also called by hand at the end of a table case, and then once more by the test framework, so
    // it has to work on a view that is already detached. It deletes the panel: a test that goes on
    // afterwards must put a new one in `panel` first.
    void TearDown() override {
        view.Detach();
        view.DeleteOwnedChildren();
        // The provider is a local object of a test, so the global pointer to it must not outlast
        // that test.
        SetFileDialogProvider(nullptr);
    }
    // Puts `v` on the panel at `r` and opens the view.
    template <typename T>
    T* Add(T* v, const RECT& r) {
        v->SetRect(r);
        // From here the panel owns the widget. Tests keep the returned pointer for access and do
        // not delete it; it is dead after TearDown().
        panel->AddOwnedChild(v);
        return v;
    }
    void Open() {
        view.SetRect(RECT{0, 0, 400, 300});
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();
    }
    // Press and release at one point, in screen coordinates. It does not turn the screen's loop,
    // so a test that waits for deferred work has to call screen.Turn() itself.
    void Click(int x, int y) {
        screen.MouseEvent(Screen::Mouse::left_down, x, y, 0);
        screen.MouseEvent(Screen::Mouse::left_up, x, y, 0);
    }
    // Sends character events alone, one per UTF-16 unit, without key presses. An empty text sends
    // nothing and leaves a selection in the control untouched.
    void Type(const std::u16string& text) {
        for (char16_t c : text) screen.CharEvent(c);
    }
    // Collects the panel's direct children that are a T or derive from it, in the iterator's
    // order. The pointers are borrowed, and one taken before an editor goes away must not be used
    // afterwards.
    template <typename T>
    std::vector<T*> PanelChildren() {
        std::vector<T*> out;
        std::unique_ptr<it_visual_ob> it(panel->NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            if (auto* t = dynamic_cast<T*>(it->Current())) out.push_back(t);
        return out;
    }
    std::pair<int, int> CharSize(const char16_t* category) {
        return SkinFontOf(*panel, category).GetCharSize();
    }

    // The order of these members matters: the initialiser of `panel` uses `view`, which must exist
    // by then, and destruction runs in reverse, so the view goes before the host window and the
    // host before the screen.
    HeadlessScreen screen;
    Window host;
    CTessaLoomViewVST view;
    CMyView* panel = [this] {
        auto* p = new CMyView(nullptr);
        view.AddOwnedChild(p);
        return p;
    }();
};

TEST_F(Widgets, EditWidthInCharactersComesFromTheDatatypeUnlessGiven) {
    struct Case {
        int32_t datatype;
        int32_t width;
        int chars;
    };
    // A width of -1 marks a case that leaves the width unset. Datatype 3 then gives 4 characters,
    // while an explicit 5 overrides that.
    const Case cases[] = {{1, -1, 6}, {3, -1, 4}, {3, 5, 5}};
    const auto [w, h] = CharSize(u"control_edit");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        auto* edit = Add(new CMyEdit(c.datatype), RECT{});
        if (c.width != -1) edit->SetWidthInCharacters(c.width);
        // The 2 is added once, not per character: with a character 7 wide, 4 characters would give
        // 4 * 7 + 2 = 30. Taking w and h from the skin font keeps the test independent of the
        // font's real size.
        EXPECT_EQ(edit->CalcLayout(1000, 1000), (SIZE{c.chars * w + 2, h}));
        EXPECT_EQ(edit->TestFlag(VF_STRETCH_COLUMN), c.datatype == 1);
    }
}

TEST_F(Widgets, EditCommitsOnTabAndAValueNoticeReplacesUncommittedText) {
    struct Case {
        const char* what;
        std::u16string typed;
        std::optional<std::u16string> notice;  // arrives before the TAB
        std::vector<std::u16string> written;
        std::u16string shown;
    };
    const Case cases[] = {
        {"typed text is written when TAB moves the focus on", u"12.5", std::nullopt, {u"12.5"}, u"12.5"},
        {"a value notice replaces the typed text, which is never written", u"12.5", u"7", {}, u"7"},
        {"nothing typed writes nothing", u"", std::nullopt, {}, u"3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestParameter p(3, u"3");
        auto* edit = Add(new CMyEdit(3), RECT{10, 10, 80, 30});
        // Has no parameter; it is there to receive the focus when TAB leaves the first edit.
        auto* next = Add(new CMyEdit(3), RECT{10, 40, 80, 60});
        edit->SetTabOrder(0);
        next->SetTabOrder(1);
        edit->SetParameter(&p);
        Open();
        EXPECT_EQ(edit->GetWindowText(), u"3");
        Click(20, 20);
        ASSERT_TRUE(edit->EditBox::HasFocus());
        // Ctrl+A, then type over the whole text.
        screen.KeyEvent(true, VK_CONTROL, false);
        // Selects the whole text while Ctrl is held, so what is typed replaces "3" instead of
        // joining it. In the case that types nothing the selection is left alone and "3" stays.
        screen.KeyEvent(true, 'A', false);
        screen.KeyEvent(false, VK_CONTROL, false);
        Type(c.typed);
        // Typing by itself must not reach the parameter; the write belongs to the TAB below.
        EXPECT_TRUE(p.text_sets.empty());
        if (c.notice) p.Change(*c.notice);
        screen.CharEvent(u'\t');
        EXPECT_TRUE(next->EditBox::HasFocus());
        // Compares the whole history, so a second write of the same text on losing the focus would
        // fail as well.
        EXPECT_EQ(p.text_sets, c.written);
        EXPECT_EQ(edit->GetWindowText(), c.shown);
        // The edits hold a pointer to `p`, which ends with this pass of the loop, so they have to
        // be deleted before it.
        TearDown();
        // The old panel was deleted with the view's children. The one made after the last case is
        // removed by the framework's own TearDown().
        panel = new CMyView(nullptr);
        view.AddOwnedChild(panel);
    }
}

TEST_F(Widgets, ComboSelectsTheItemOfTheValueAndKeepsItOverARefill) {
    TestParameter p(0, u"5", u"Off=0,On=5");
    auto* combo = Add(new CMyCombobox(RECT{10, 10, 90, 30}), RECT{10, 10, 90, 30});
    combo->SetParameter(&p);
    Open();
    ASSERT_EQ(combo->GetCount(), 2);
    struct Case {
        std::u16string value;
        std::u16string shown;
    };
    // Values with no item, 3 and "five", fall to Off. Off is both the first item and the one for
    // 0, so these rows do not tell which of the two rules applies.
    const Case cases[] = {{u"5", u"On"}, {u"3", u"Off"}, {u"0", u"Off"}, {u"five", u"Off"}, {u"5", u"On"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
        p.Change(c.value);
        EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), c.shown);
    }
    // A new list that still holds 5 keeps it chosen, wherever it now stands.
    p.ChangeList(u"Low=1,Off=0,On=5");
    // On moves from index 1 to index 2 here, so a combo that kept its index instead of its value
    // would now show Off.
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), u"On");
    // The user's choice writes the item's value.
    Click(20, 20);
    screen.KeyEvent(true, VK_HOME, false);
    // HOME picks the first item, Low=1. A single entry in the history also shows that neither the
    // value notices nor the refill above wrote anything back.
    EXPECT_EQ(p.text_sets, (std::vector<std::u16string>{u"1"}));
}

TEST_F(Widgets, SliderPositionIsTheNormalisedValueUpsideDown) {
    TestParameter p(3);
    p.normalized_ = 0.25f;
    auto* slider = Add(new CMySliderCtrl, RECT{10, 10, 40, 120});
    slider->SetParameter(&p);
    Open();
    // The scale runs from 0 at the top to 100: 100 - 0.25 * 100 = 75. The drag below goes the
    // other way, position 10 giving 1 - 10 / 100 = 0.9.
    EXPECT_EQ(slider->GetPos(), 75);
    // The user drags the thumb to position 10.
    const int x = 25, from = 10 + slider->YFromPos(75), to = 10 + slider->YFromPos(10);
    // The press must land on the thumb for the move to drag it. YFromPos() counts from the
    // slider's own top edge, hence the 10 added to reach screen coordinates.
    screen.MouseEvent(Screen::Mouse::left_down, x, from, 0);
    screen.MouseEvent(Screen::Mouse::move, x, to, MK_LBUTTON);
    screen.MouseEvent(Screen::Mouse::left_up, x, to, 0);
    EXPECT_EQ(slider->GetPos(), 10);
    // Stops the test here if nothing was written, since back() on an empty vector is undefined.
    // Only the last write is compared, as a drag may write positions on the way.
    ASSERT_FALSE(p.normalized_sets.empty());
    EXPECT_FLOAT_EQ(p.normalized_sets.back(), 0.9f);
}

TEST_F(Widgets, ButtonGivesOneWhileHeldAndZeroOnRelease) {
    TestParameter p(3);
    auto* button = Add(new CMyButton(u"Go"), RECT{10, 10, 60, 30});
    button->SetParameter(&p);
    variable<float, MetaData_ranged<float>> position;
    // The button reports to two places, the parameter and whatever is attached to its Position
    // pin; each step below checks both.
    ASSERT_TRUE(button->FindControl(u"Position")->Attach(&position));
    Open();
    struct Step {
        const char* what;
        std::function<void()> act;
        float expected;
    };
    // The steps run in order on one button and each relies on the state the last one left, so they
    // cannot be reordered freely.
    const Step steps[] = {
        {"space down", [&] { screen.KeyEvent(true, VK_SPACE, false); }, 1.0f},
        {"auto-repeat", [&] { screen.KeyEvent(true, VK_SPACE, true); }, 1.0f},
        {"space up", [&] { screen.KeyEvent(false, VK_SPACE, false); }, 0.0f},
        {"mouse down", [&] { screen.MouseEvent(Screen::Mouse::left_down, 20, 20, 0); }, 1.0f},
        {"mouse up", [&] { screen.MouseEvent(Screen::Mouse::left_up, 20, 20, 0); }, 0.0f},
    };
    // The space key goes to the window with the focus, and no click has given it to the button
    // yet.
    button->PushButton::SetFocus();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        ASSERT_FALSE(p.normalized_sets.empty());
        EXPECT_EQ(p.normalized_sets.back(), s.expected);
        EXPECT_EQ(position.GetValue(), s.expected);
    }
    // The auto-repeat is written as a second 1 and not swallowed, which is why five steps leave
    // five entries.
    EXPECT_EQ(p.normalized_sets, (std::vector<float>{1, 1, 0, 1, 0}));
}

TEST_F(Widgets, BrowseButtonOpensOneDialogAtATime) {
    struct Case {
        const char* what;
        std::optional<std::u16string> answer;
        std::u16string name_after;
    };
    const Case cases[] = {
        {"a chosen file sets the name", u"/samples/kick.wav", u"/samples/kick.wav"},
        {"a cancel leaves the name", std::nullopt, u"old.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives the same answer to each request, with nullopt standing for a cancel. The answer is
        // held back until the screen turns, which leaves time for a second click.
        ScriptedFileDialog dialog([&](const FileDialogRequest&) { return c.answer; });
        SetFileDialogProvider(&dialog);
        variable<std::u16string, MetaData_none> name(u"old.wav"), type(u"wav");
        auto* browse = Add(new CMyBrowseButton2, RECT{10, 10, 30, 30});
        browse->FileNamePin().Attach(&name);
        browse->FileTypePin().Attach(&type);
        Open();
        // A double click before the dialog answers.
        Click(20, 20);
        Click(20, 20);
        // The second click came while the button was busy and must not have asked again.
        ASSERT_EQ(dialog.Requests().size(), 1u);
        EXPECT_EQ(dialog.Requests()[0].patterns, (std::vector<std::u16string>{u"*.wav"}));
        EXPECT_EQ(dialog.Requests()[0].file_name, u"old.wav");
        EXPECT_TRUE(browse->IsBusy());
        screen.Turn();  // the answer arrives
        EXPECT_FALSE(browse->IsBusy());
        EXPECT_EQ(name.GetValue(), c.name_after);
        // A button that stayed busy after an answer, or after a cancel, would ignore this click
        // and leave the count at 1.
        Click(20, 20);
        EXPECT_EQ(dialog.Requests().size(), 2u);
        // Lets the second dialog finish while the variables and the dialog it uses still exist.
        screen.Turn();
        TearDown();
        panel = new CMyView(nullptr);
        view.AddOwnedChild(panel);
    }
}

TEST_F(Widgets, LabelMeasuresOneSpaceWhenEmptyAndTakesTheSkinColour) {
    auto* empty = Add(new CMyTextLabel(u"", RECT{}, true), RECT{});
    auto* white = Add(new CMyTextLabel(u"a", RECT{}, true), RECT{});
    auto* red = Add(new CMyTextLabel(u"a", RECT{}, true), RECT{});
    red->SetTextColour(0x0000FF);
    Open();
    const SkinFontInfo& font = SkinFontOf(*panel, u"control_label");
    // An empty label still takes the height and width of a space, even though the space offered is
    // 0 by 0.
    EXPECT_EQ(empty->CalcLayout(0, 0), font.GetFont()->GetTextExtent(u" "));
    // No colour was set on this label, so it reports the skin's, whatever that is; a colour of its
    // own wins over the skin in the next check.
    EXPECT_EQ(white->GetTextColour(), font.colour);
    EXPECT_EQ(red->GetTextColour(), 0x0000FF);
}

TEST_F(Widgets, TextFieldClickOpensAnEditThatCommitsAndGoesAwayOnFocusLoss) {
    struct Case {
        const char* what;
        std::u16string typed;
        int sets;
        std::u16string after;
    };
    const Case cases[] = {
        {"typed text reaches the field's variable", u"hi \u00E9", 1, u"hi \u00E9"},
        {"an unchanged text writes nothing", u"", 0, u"old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingText text;
        // Sets the starting text without counting, so that `sets` holds the editor's writes alone.
        text.StoreValue(u"old");
        auto* field = Add(new CMyTextLabel2, RECT{20, 20, 120, 40});
        ASSERT_TRUE(field->FindControl(u"Text")->Attach(&text));
        Open();
        Click(30, 30);
        std::vector<CMyEdit2*> edits = PanelChildren<CMyEdit2>();
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_TRUE(edits[0]->EditBox::HasFocus());
        EXPECT_EQ(edits[0]->GetWindowText(), u"old");
        // The editor covers the field exactly. Panel and screen coordinates agree here because the
        // host and the view both start at 0,0.
        EXPECT_EQ(edits[0]->EditBox::GetWindowRect(), (RECT{20, 20, 120, 40}));
        // No Ctrl+A is needed: the result is the typed text without "old" in it, so the editor
        // opens with its text selected.
        Type(c.typed);
        EXPECT_EQ(text.sets, 0);
        Click(300, 250);  // elsewhere on the panel: the edit loses the focus
        // The count is needed for the unchanged case: writing "old" over "old" would leave the
        // same value and pass the check below.
        EXPECT_EQ(text.sets, c.sets);
        EXPECT_EQ(text.GetValue(), c.after);
        // The edit has left the panel at once, but its deletion waits for the turn below, so the
        // handler that reacts to the focus loss is not running in a deleted object.
        EXPECT_TRUE(PanelChildren<CMyEdit2>().empty());
        screen.Turn();  // deleted now; the address sanitizer watches
        TearDown();
        panel = new CMyView(nullptr);
        view.AddOwnedChild(panel);
    }
}

TEST_F(Widgets, ListEntryOpensItsListDroppedDownAndAChoiceSetsTheList) {
    variable<int16_t, MetaData_enum> list;
    list.SetEnumList(u"Saw,Sine,Square");
    // Values count from 0, so 1 is Sine, and one step down is Square with the value 2.
    list.StoreValue(1);
    auto* entry = Add(new CMyListEntry, RECT{20, 20, 120, 40});
    ASSERT_TRUE(entry->FindControl(u"List")->Attach(&list));
    Open();
    Click(30, 30);
    std::vector<CMyComboBox2*> lists = PanelChildren<CMyComboBox2>();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0]->GetDroppedState());
    EXPECT_EQ(lists[0]->GetLBText(lists[0]->GetCurSel()), u"Sine");
    screen.KeyEvent(true, VK_DOWN, false);
    // A key press in the dropped list writes immediately; the list need not be closed first.
    EXPECT_EQ(list.GetValue(), 2);
    EXPECT_EQ(PanelChildren<CMyComboBox2>().size(), 1u);  // still there for further choices
    // A press outside closes the dropped list; the next one takes the focus elsewhere, and
    // the list goes away.
    Click(300, 250);
    // Checked before lists[0] is used again: the pointer is good only while the list is still a
    // child of the panel.
    ASSERT_EQ(PanelChildren<CMyComboBox2>().size(), 1u);
    EXPECT_FALSE(lists[0]->GetDroppedState());
    Click(300, 250);
    EXPECT_TRUE(PanelChildren<CMyComboBox2>().empty());
    screen.Turn();
    EXPECT_EQ(list.GetValue(), 2);
}

TEST_F(Widgets, SpinButtonStepsWithinTheParameterRangeAndItsBuddyCommits) {
    // The range comes from the smallest and largest item values, 3 and 9. The starting value 8 is
    // no item at all, so stepping goes by ones through the range and not from item to item.
    TestParameter p(0, u"8", u"low=3,mid=5,high=9");
    auto* buddy = Add(new CMyEdit(0), RECT{10, 10, 60, 30});
    buddy->SetParameter(&p);
    auto* spin = Add(new CMySpinButtonCtrl, RECT{60, 10, 76, 30});
    spin->SetBuddy(buddy);
    spin->SetParameter(&p);
    // Has neither parameter nor buddy and shows the defaults: 1 to 128, standing at 1.
    auto* lone = Add(new CMySpinButtonCtrl, RECT{100, 10, 116, 30});
    Open();
    EXPECT_EQ(lone->GetLower(), 1);
    EXPECT_EQ(lone->GetUpper(), 128);
    EXPECT_EQ(lone->GetPos(), 1);
    EXPECT_EQ(spin->GetLower(), 3);
    EXPECT_EQ(spin->GetUpper(), 9);
    EXPECT_EQ(spin->GetPos(), 8);
    struct Step {
        int y;  // the upper or the lower half
        std::vector<std::u16string> written;
    };
    // The button spans y 10 to 30, so 13 lies in the upper half and 27 in the lower. Each row
    // lists the full history so far: 8 goes to 9, the next press adds nothing, and the last
    // returns to 8.
    const Step steps[] = {{13, {u"9"}}, {13, {u"9"}}, {27, {u"9", u"8"}}};  // the second press stops at the top
    for (const Step& s : steps) {
        Click(68, s.y);
        EXPECT_EQ(p.text_sets, s.written);
    }
    EXPECT_EQ(buddy->GetWindowText(), u"8");
}

// A visual that records the menu commands that reach it.
class MenuClient : public CMyTextLabel {
public:
    MenuClient() : CMyTextLabel(u"menu", RECT{}, true) {}
    void OnContextMenuCommand(int id, int, int) override { commands.push_back(id); }
    std::vector<int> commands;
};

TEST_F(Widgets, EnumListMenuNumbersTheItemsAndRoutesTheChoiceToItsVisual) {
    auto* client = Add(new MenuClient, RECT{10, 10, 60, 30});
    Open();
    // The script stands in for the user and must be set before the menu is shown. It picks the
    // second item.
    screen.SetMenuScript([](const PopupMenu& menu, int, int) { return menu.Items()[1].id; });
    ASSERT_TRUE(client->TrackEnumListMenu(15, 15, u"Low=4,High"));
    ASSERT_EQ(screen.ShownMenus().size(), 1u);
    const auto& items = screen.ShownMenus()[0].Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, u"1:Low");
    EXPECT_EQ(items[1].text, u"2:High");
    // The number before the colon is the item's place and not its value: Low=4 is shown as 1. Ids
    // follow the same order from 34928, so the second item has 34929, the id the client receives
    // below.
    EXPECT_EQ(items[0].id, 34928);
    screen.Turn();
    EXPECT_EQ(client->commands, (std::vector<int>{34929}));
}

}  // namespace

namespace {

TEST(CpuLoadWindow, ABarFromGreenToRedOnBlackUpToAHundred) {
    struct Case {
        float load;
        int x;
        std::uint32_t pixel;  // 0x00RRGGBB at (x, 10)
    };
    // The colours fit red = 155 + load and green = 255 - 2 * load, with no blue. For 50 that is
    // 205 and 155. For 200 it is 355 and -145, whose low bytes are 99 (0x63) and 111 (0x6F), so
    // the colour is worked out from the load before any limit of 100.
    const Case cases[] = {
        {50.0f, 10, 0xCD9B00u},   // red 205, green 155
        {50.0f, 60, 0x000000u},   // black past the bar
        {50.0f, 49, 0xCD9B00u},   // the bar's last column
        {200.0f, 10, 0x636F00u},  // low bytes: red 355 & 255, green -145 & 255
        {NAN, 10, 0x000000u},     // not a number counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        HeadlessScreen screen;
        Window top;
        // The window is wider than 100 on purpose: a load of 50 ends at column 49, one column per
        // unit, and is not stretched over the 220.
        top.CreateTopLevel(screen, RECT{0, 0, 220, 20}, WS_VISIBLE);
        CMyCpuLoadWnd load;
        load.CreateChild(top, RECT{0, 0, 220, 20}, 1, WS_VISIBLE);
        load.SetLoad(c.load);
        // Paints the new load; the pixel is read from what has been drawn.
        screen.Update();
        // Within one step per channel: the canvas may round a colour's channels.
        const std::uint32_t got = screen.Pixel(top, c.x, 10);
        // Each channel is cast to int before the subtraction, because an unsigned difference below
        // zero would wrap to a huge number.
        for (int shift : {0, 8, 16})
            EXPECT_LE(std::abs(static_cast<int>((got >> shift) & 0xFF) -
                               static_cast<int>((c.pixel >> shift) & 0xFF)),
                      1)
                << std::hex << got;
        // A NaN must be replaced when it is stored and not just when the bar is drawn.
        EXPECT_TRUE(std::isfinite(load.GetLoad()));
    }
}

}  // namespace
