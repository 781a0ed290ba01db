/*
 * Runs an editor view on a headless screen and checks its painting, mouse and keyboard input,
 * context menus, tooltips and reopening. The fixture nests a logging widget in a panel, the panel
 * in the view, and the view in a host window placed at (50, 40). Tests send mouse events in screen
 * coordinates, then read pixels relative to the host, the view's state or the shared log. Painting
 * needs an invalidated area followed by Update, while menu commands and tooltips are read after
 * Turn. Press times come from a fake clock that only the tests and the fixture's setup advance.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "panel/CAnimBitmap.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/ContextMenuBuilder.h"
#include "panel/PngDecode.h"
#include "platform/gfx/SystemColours.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"

using platform::window::HeadlessScreen;
using platform::window::PopupMenu;
using platform::window::Screen;
using platform::window::Window;
using platform::window::WS_VISIBLE;

namespace {

// A global that keeps its value from one test to the next, which is why setup moves it forward
// instead of resetting it.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }

// A widget that logs its input and adds menu entries.
class Widget : public CPaintObject {
public:
    // The log is borrowed and has to outlive the widget.
    Widget(std::string n, std::vector<std::string>* log) : CPaintObject(nullptr), name(std::move(n)), log_(log) {}
    bool WantsMouse() override { return true; }
    // Its natural size is the size it was given.
    SIZE CalcLayout(int max_width, int max_height) override {
        return ClampLayoutSize(GetRect().Width(), GetRect().Height(), max_width, max_height, 0, 0);
    }
    void DoLButtonDown(std::uint32_t flags, int x, int y) override {
        // The base turns a press soon after the last one into a double click.
        size_t at = log_->size();
        CPaintObject::DoLButtonDown(flags, x, y);
        // The base call may already have logged entries, such as a focus change. The press is
        // inserted where those began, so a focusable widget logs "a:down" before "a:focus". When
        // the first new entry is the double click, no separate press is logged.
        if (log_->size() == at || (*log_)[at] != name + ":double") log_->insert(log_->begin() + at, name + ":down");
    }
    void DoLButtonDblClk(std::uint32_t, int, int) override { log_->push_back(name + ":double"); }
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override {
        CPaintObject::AddContextMenuItems(builder, x, y);
        // Passing this makes the widget the client that receives the command, with the id given
        // here.
        for (const auto& [group, id, text] : entries) builder->AddItem(this, id, text, group, IContextMenuBuilder::kPlain);
    }
    void OnContextMenuCommand(int id, int x, int y) override {
        log_->push_back(name + ":command:" + std::to_string(id));
        (void)x, (void)y;
    }
    std::u16string GetToolTipText() override { return tip; }
    void SetFocus() override {
        // Logged before the base call, so the entry precedes anything the base does in response.
        log_->push_back(name + ":focus");
        CPaintObject::SetFocus();
    }

    std::string name;
    struct E {
        int group;
        int id;
        std::u16string text;
    };
    std::vector<E> entries;
    std::u16string tip;

private:
    std::vector<std::string>* log_;
};

// A group of tab stops whose own tab order is -1.
class Group : public CPaintObject {
public:
    Group() : CPaintObject(nullptr) {}
    // The children must go here: once the base destructor runs, children_ is already destroyed and
    // the iterator override below is no longer reached.
    ~Group() override { DeleteOwnedChildren(); }
    // This iterator is the only way the base class can reach children_.
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }

private:
    std::list<CVisualOb*> children_;
};

// Returns an image on which no reference has been taken here; the tests hand it to SetBackground
// and do not release it themselves. Size fields may still be changed before that.
CAnimBitmap* make_background(int w, int h, bool tiled) {
    auto* image = new CAnimBitmap(u"background", 0);
    DecodedPixels pixels;
    pixels.colour.assign(static_cast<size_t>(w) * h, 0x000000FFu);  // opaque blue (top byte: transparency)
    // One marked pixel per image shows where each drawn copy begins.
    pixels.colour[0] = 0x00FF0000u;                                 // the top-left pixel red
    image->SetPixels(w, h, std::move(pixels));
    image->frame_width = w;
    image->frame_height = h;
    image->mouse_response = tiled ? 0 : -1;
    return image;
}

class EditorView : public ::testing::Test {
protected:
    void SetUp() override {
        CVisualOb::SetClock(&fake_clock);
        fake_now += 100000;  // far from any press of an earlier test
        // The offset keeps screen and view coordinates apart, so code that mixes them up misses
        // its target.
        host.CreateTopLevel(screen, RECT{50, 40, 50 + 700, 40 + 500}, WS_VISIBLE);
        Open();
    }
    void TearDown() override {
        Close();
        CVisualOb::SetClock(nullptr);
        // The menu test's hook captures the fixture by reference, so it must not stay installed
        // after the test.
        CMyView::SetAboutHooks(nullptr, nullptr);
    }
    // The visuals and the parent window are in place before Attach, and the final Update leaves no
    // first paint pending. It is separate from SetUp so that a test can close and reopen the
    // editor.
    void Open() {
        view.SetRect(RECT{0, 0, 700, 500});
        panel = new CMyView(nullptr);
        view.AddOwnedChild(panel);
        a = new Widget("a", &log);
        a->SetRect(RECT{10, 10, 60, 30});
        panel->AddOwnedChild(a);
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();
    }
    // Detaching comes first, while the widgets still exist, so the view can drop its focus,
    // capture and key sink. Afterwards panel and a must not be used until the next Open sets them
    // again.
    void Close() {
        view.Detach();
        view.DeleteOwnedChildren();
    }
    // Takes view coordinates: (20, 20) is sent to the screen as (70, 60), inside widget a.
    void Click(int x, int y) {
        screen.MouseEvent(Screen::Mouse::left_down, 50 + x, 40 + y, 0);
        screen.MouseEvent(Screen::Mouse::left_up, 50 + x, 40 + y, 0);
    }

    // Declared first and so destroyed last, after everything that may write to it. Likewise the
    // screen outlives the host and the view.
    std::vector<std::string> log;
    HeadlessScreen screen;
    Window host;
    CTessaLoomViewVST view;
    CMyView* panel = nullptr;
    Widget* a = nullptr;
};

TEST_F(EditorView, TheViewIsAChildWindowAtTheEditorSize) {
    EXPECT_TRUE(view.Exists());
    EXPECT_EQ(view.Window::GetParent(), &host);
    EXPECT_EQ(view.Window::GetWindowRect(), (RECT{0, 0, 700, 500}));
    // Open gives the panel no rectangle of its own, so this size must come from the view.
    EXPECT_EQ(panel->GetRect(), (RECT{0, 0, 700, 500}));
    EXPECT_EQ(view.GetViewKind(), kViewKindPanel);
    EXPECT_EQ(panel->GetViewKind(), kViewKindPanel);
    // Without a background image the panel has the window colour.
    EXPECT_EQ(screen.Pixel(host, 400, 300), platform::gfx::pixel_from_colorref(platform::gfx::GetSysColor(platform::gfx::COLOR_WINDOW)));
}

TEST_F(EditorView, TiledBackgroundCoversTheClipFromMultiplesOfItsSize) {
    panel->SetBackground(make_background(300, 200, true));
    // The clip starts in the middle of the first copy. With copies of 300 x 200, the corners
    // inside it lie at x 300 and 600 and y 200 and 400; tiling that started at the clip's own
    // corner would put them elsewhere.
    view.Window::InvalidateRect(RECT{250, 150, 700, 500});
    screen.Update();
    // The red corner of every copy inside the clip, and none in between.
    for (int y : {200, 400})
        for (int x : {300, 600}) EXPECT_EQ(screen.Pixel(host, x, y), 0xFF0000u) << x << "," << y;
    EXPECT_EQ(screen.Pixel(host, 301, 200), 0x0000FFu);
    EXPECT_EQ(screen.Pixel(host, 250, 150), 0x0000FFu);  // the copy at (0, 0) reaches into the clip at its edge
}

TEST_F(EditorView, UntiledBackgroundLeavesTheRestInTheWindowColour) {
    panel->SetBackground(make_background(300, 200, false));
    view.Invalidate(false);
    screen.Update();
    std::uint32_t window = platform::gfx::pixel_from_colorref(platform::gfx::GetSysColor(platform::gfx::COLOR_WINDOW));
    EXPECT_EQ(screen.Pixel(host, 0, 0), 0xFF0000u);
    // The last pixel of the image, followed by the first column to its right and the first row
    // below it.
    EXPECT_EQ(screen.Pixel(host, 299, 199), 0x0000FFu);
    EXPECT_EQ(screen.Pixel(host, 300, 100), window);
    EXPECT_EQ(screen.Pixel(host, 100, 200), window);
}

// A skin's frame size is project data: a frame far larger than its image is drawn as the
// image itself, placed once or tiled at the image's size, with the rest in the window colour.
TEST_F(EditorView, BackgroundFramesLargerThanTheImageDrawTheImage) {
    const std::uint32_t window = platform::gfx::pixel_from_colorref(platform::gfx::GetSysColor(platform::gfx::COLOR_WINDOW));
    struct Case {
        const char* what;
        int frame;
        bool tiled;
    };
    const Case cases[] = {{"placed once, 100000 x 100000", 100000, false}, {"tiled, 20000 x 20000", 20000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAnimBitmap* image = make_background(30, 20, c.tiled);
        image->frame_width = c.frame;
        image->frame_height = c.frame;
        panel->SetBackground(image);
        view.Invalidate(false);
        screen.Update();
        EXPECT_EQ(screen.Pixel(host, 0, 0), 0xFF0000u);
        EXPECT_EQ(screen.Pixel(host, 29, 19), 0x0000FFu);
        // Tiled at 30 x 20, this is the corner of the next diagonal copy, and (600, 400) is the
        // corner twenty copies along both ways. Stepping by the frame size would leave both
        // without a red corner.
        EXPECT_EQ(screen.Pixel(host, 30, 20), c.tiled ? 0xFF0000u : window);
        EXPECT_EQ(screen.Pixel(host, 600, 400), c.tiled ? 0xFF0000u : window);
    }
}

TEST_F(EditorView, PressesCloseInTimeAreDoubleClicksMeasuredFromTheRecordedPress) {
    struct Case {
        int at_ms;
        const char* expected;
    } cases[] = {{0, "a:down"}, {150, "a:double"}, {190, "a:double"}, {250, "a:down"}};
    std::int64_t start = fake_now;
    for (const Case& c : cases) {
        fake_now = start + c.at_ms;
        log.clear();
        Click(20, 20);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], c.expected) << c.at_ms;
    }
}

TEST_F(EditorView, MenuGroupsAreSortedWithASeparatorAndCommandsReachTheirClients) {
    a->entries = {{200, 7, u"Late"}, {101, 8, u"First"}, {101, 9, u"Second"}};
    CMyView::SetAboutHooks([](CVisualOb&) { return std::u16string(u"Our synth"); }, [&](CVisualOb&, Window* parent) {
        log.push_back(parent == &view ? "about:view" : "about:other");
    });
    // Stands in for the user's choice: the script returns the id of the entry to pick.
    screen.SetMenuScript([](const PopupMenu& m, int, int) { return m.FindCommand(u"Second"); });
    screen.ContextMenuEvent(50 + 20, 40 + 20);
    ASSERT_EQ(screen.ShownMenus().size(), 1u);
    const PopupMenu& menu = screen.ShownMenus()[0];
    std::vector<std::u16string> texts;
    for (const auto& item : menu.Items()) texts.push_back(item.separator ? u"-" : item.text);
    // The entries were added with group 200 first, so this order shows the sorting; within group
    // 101 they keep the order in which they were added.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"First", u"Second", u"-", u"About...", u"Late"}));
    // The id in the menu differs from the 9 the widget supplied, so it has to be mapped back
    // before the command reaches the widget.
    EXPECT_EQ(menu.Items()[1].id, 41302);
    // The choice is delivered only on this turn, so the log is read afterwards.
    screen.Turn();
    EXPECT_EQ(log.back(), "a:command:9");  // the id it was added with
    EXPECT_EQ(view.GetMenuTarget(), nullptr);

    // "About..." keeps its own id and reaches the panel, which shows the about box.
    screen.SetMenuScript([](const PopupMenu& m, int, int) { return m.FindCommand(u"About..."); });
    screen.ContextMenuEvent(50 + 400, 40 + 400);  // on the panel itself
    EXPECT_EQ(screen.ShownMenus().back().FindCommand(u"About..."), 34923);
    screen.Turn();
    EXPECT_EQ(log.back(), "about:view");
}

TEST(ContextMenu, FortyEntriesFillTwoColumnsFromThe33rd) {
    ContextMenuBuilder b;
    for (int i = 0; i < 40; ++i) b.AddItem(nullptr, i, u"item", 5, IContextMenuBuilder::kPlain);
    PopupMenu menu = b.Build();
    std::vector<int> columns = menu.Columns();
    ASSERT_EQ(columns.size(), 40u);
    // Index 31 is the 32nd entry, the last of the first column. All entries share one group, so no
    // separator shifts the count.
    EXPECT_EQ(columns[31], 0);
    EXPECT_EQ(columns[32], 1);
    EXPECT_EQ(menu.ColumnCount(), 2);
}

TEST_F(EditorView, TabWrapsInsideAGroupWhoseOwnOrderIsNegative) {
    auto* group = new Group;
    group->SetRect(RECT{100, 100, 300, 200});
    panel->AddOwnedChild(group);
    Widget* stops[3];
    for (int i = 0; i < 3; ++i) {
        stops[i] = new Widget("t" + std::to_string(i), &log);
        stops[i]->SetRect(RECT{10 + 50 * i, 10, 50 + 50 * i, 30});
        stops[i]->SetTabOrder(i);
        stops[i]->SetFlag(VF_FOCUSABLE, true);
        group->AddOwnedChild(stops[i]);
    }
    // The panel was attached in Open, before this group existed, so the group is attached by hand
    // once its stops are in place.
    group->Attach();
    view.GiveWindowFocus();
    // Starts on the last stop, so that a single Tab has to wrap from 2 to 0; Tab with Shift then
    // wraps back from 0 to 2.
    stops[2]->SetFocus();
    log.clear();
    screen.CharEvent('\t');
    EXPECT_EQ(view.GetFocusedVisual(), stops[0]);
    screen.KeyEvent(true, platform::window::VK_SHIFT, false);
    screen.CharEvent('\t');
    EXPECT_EQ(view.GetFocusedVisual(), stops[2]);
    screen.KeyEvent(false, platform::window::VK_SHIFT, false);
    // With Shift released, Enter moves forward just as Tab does, again wrapping from 2 to 0.
    screen.CharEvent('\r');
    EXPECT_EQ(view.GetFocusedVisual(), stops[0]);
}

TEST_F(EditorView, TooltipTextOfTheVisualUnderThePointer) {
    a->tip = u"Cutoff";
    a->SetFlag(VF_HAS_TOOLTIP, true);
    EXPECT_EQ(view.GetToolTipTextAt(20, 20), u"Cutoff");
    EXPECT_EQ(view.GetToolTipTextAt(200, 200), u"");
    RECT r;
    EXPECT_EQ(view.ToolHitTest(20, 20, &r), a);
    EXPECT_EQ(r, (RECT{10, 10, 60, 30}));
    // Mouse events take screen coordinates, unlike the two view queries above, which take view
    // coordinates.
    screen.MouseEvent(Screen::Mouse::move, 50 + 20, 40 + 20, 0);
    // Moves the screen's own time past the tooltip delay; fake_now is not involved.
    screen.Advance(Screen::kToolTipDelayMs);
    screen.Turn();
    EXPECT_EQ(screen.ToolTipText(), u"Cutoff");
}

TEST_F(EditorView, CloseAndReopenLeaveNoFocusCaptureOrKeySinkBehind) {
    a->SetFlag(VF_FOCUSABLE, true);
    Click(20, 20);
    EXPECT_EQ(view.GetFocusedVisual(), a);
    // Focus, capture and key sink now all refer to a, which Close deletes, so any of them left
    // behind would point at a destroyed widget.
    a->SetCapture();
    a->SetKeySink(a);
    Close();
    EXPECT_FALSE(view.Exists());
    EXPECT_EQ(view.GetFocusedVisual(), nullptr);
    EXPECT_EQ(view.GetCapturedVisual(), nullptr);
    EXPECT_EQ(view.GetKeySink(), nullptr);
    EXPECT_EQ(screen.GetCapture(), nullptr);
    Open();
    EXPECT_TRUE(view.Exists());
    log.clear();
    // Well past the 250 ms that already counts as a single press, so the click after reopening
    // cannot pair with the earlier one.
    fake_now += 1000;
    Click(20, 20);
    EXPECT_EQ(log.front(), "a:down");
}

}  // namespace
