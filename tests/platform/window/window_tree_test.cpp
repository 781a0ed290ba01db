/*
 * Drives a tree of windows through a headless screen and checks where input, painting, commands,
 * timers, tooltips and menus end up. Probe windows turn the handler calls they log into strings,
 * so a test can compare both the order and the arguments with a list. Input handlers run inside
 * the event call, while posted commands, due timers and deferred deletions wait for Turn. Time
 * moves through Advance, so a timer or tooltip test has to advance the clock and then take a turn.
 * Painting waits for Update, which the fixture runs once before a test starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;
using platform::gfx::RECT;
using platform::gfx::POINT;

namespace {

// Records what it receives; paints a solid colour.
class Probe : public Window {
public:
    // The log belongs to the caller and several probes can share it, which gives one order of
    // events across windows. It has to outlive them.
    explicit Probe(std::vector<std::string>* log, std::string name, std::uint32_t colour = 0)
        : log_(log), name_(std::move(name)), colour_(colour) {}
    // Fills the whole client area and leaves it to the clip box to limit what changes on the
    // screen. The colour is given in the form that Pixel() returns and is converted here to what
    // FillSolidRect takes.
    void OnPaint(platform::gfx::Canvas& dc) override {
        clip = dc.GetClipBox();
        ++paints;
        dc.FillSolidRect(GetClientRect(), platform::gfx::colorref_from_pixel(colour_));
    }
    void OnLButtonDown(std::uint32_t flags, int x, int y) override { add("down", flags, x, y); }
    void OnLButtonUp(std::uint32_t flags, int x, int y) override { add("up", flags, x, y); }
    void OnMouseMove(std::uint32_t flags, int x, int y) override { add("move", flags, x, y); }
    // Puts the key code in the x place of the entry, so a Left key reads "a:key:0:37,0". The
    // second argument is not logged.
    void OnKeyDown(std::uint32_t key, std::uint32_t, std::uint32_t flags) override { add("key", flags, static_cast<int>(key), 0); }
    void OnChar(std::uint32_t ch, std::uint32_t, std::uint32_t flags) override { add("char", flags, static_cast<int>(ch), 0); }
    void OnCommand(int id) override { add("command", 0, id, 0); }
    void OnTimer(int id) override { add("timer", 0, id, 0); }
    void OnKillFocus(Window*) override { add("killfocus", 0, 0, 0); }
    // Appends the last digit of each client coordinate, so client (3, 4) gives "tip@34" and shows
    // which point the screen asked about. Without a tip the result stays empty and no tooltip
    // appears.
    std::u16string GetToolTipText(int x, int y) override { return tip.empty() ? tip : tip + u"@" + std::u16string(1, char16_t(u'0' + x % 10)) + char16_t(u'0' + y % 10); }

    RECT clip;
    int paints = 0;
    std::u16string tip;

private:
    // Writes name:event:flags:x,y, for example "b:down:5:10,10". The expected lists depend on this
    // exact form.
    void add(const char* what, std::uint32_t flags, int x, int y) {
        log_->push_back(name_ + ":" + what + ":" + std::to_string(flags) + ":" + std::to_string(x) + "," + std::to_string(y));
    }
    std::vector<std::string>* log_;
    std::string name_;
    std::uint32_t colour_;
};

// In client coordinates of top, a covers 10 to 110 and b covers 60 to 160 both ways, so they share
// the square from 60 to 110. b is created later and lies above a.
class WindowTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        top = new Probe(&log, "top", 0x0000FF);
        top->CreateTopLevel(screen, RECT{100, 50, 500, 350}, WS_VISIBLE);
        a = new Probe(&log, "a", 0x00FF00);
        a->CreateChild(*top, RECT{10, 10, 110, 110}, 1, WS_VISIBLE);
        b = new Probe(&log, "b", 0xFF0000);
        b->CreateChild(*top, RECT{60, 60, 160, 160}, 2, WS_VISIBLE);
        // Paints everything now, so that tests start with empty update regions. The log is cleared
        // after it to drop whatever the setup caused.
        screen.Update();
        log.clear();
    }
    // Children go before their parent. The screen and the log are members, so they are still there
    // while the windows are deleted.
    void TearDown() override {
        delete b;
        delete a;
        delete top;
    }
    std::vector<std::string> log;
    HeadlessScreen screen;
    Probe* top;
    Probe* a;
    Probe* b;
};

// Screen (170, 120) is (70, 70) in top and (10, 10) in b. The logged flags are 5, MK_SHIFT plus
// the MK_LBUTTON that the screen adds for a left press.
TEST_F(WindowTreeTest, MouseGoesToTopmostWindowInClientCoordinatesAndCaptureRedirects) {
    screen.MouseEvent(Screen::Mouse::left_down, 100 + 70, 50 + 70, MK_SHIFT);  // overlap of a and b: b is on top
    screen.MouseEvent(Screen::Mouse::left_down, 100 + 20, 50 + 20, 0);
    // With the capture, a gets the move at screen (400, 55) though it lies outside a: minus its
    // origin (110, 60) that is (290, -5). Once released, the same point goes to top as (300, 5).
    a->SetCapture();
    screen.MouseEvent(Screen::Mouse::move, 100 + 300, 50 + 5, MK_LBUTTON);
    a->ReleaseCapture();
    screen.MouseEvent(Screen::Mouse::left_up, 100 + 300, 50 + 5, 0);
    screen.MouseEvent(Screen::Mouse::move, 0, 0, 0);  // outside every window: dropped
    EXPECT_EQ(log, (std::vector<std::string>{"b:down:5:10,10", "a:down:1:10,10", "a:move:1:290,-5", "top:up:0:300,5"}));
}

TEST_F(WindowTreeTest, KeysAndCharsReachTheFocusWithTheRepeatFlag) {
    screen.KeyEvent(true, VK_TAB, false);  // no focus: dropped
    a->SetFocus();
    screen.KeyEvent(true, VK_LEFT, false);
    // The repeat shows up as 16384, the bit for a key that was already down.
    screen.KeyEvent(true, VK_LEFT, true);
    // Moving the focus tells the old window first, so a's killfocus comes before b's character in
    // the log.
    b->SetFocus();
    screen.CharEvent('x');
    EXPECT_EQ(log, (std::vector<std::string>{"a:key:0:37,0", "a:key:16384:37,0", "a:killfocus:0:0,0", "b:char:0:120,0"}));
}

TEST_F(WindowTreeTest, InvalidationPaintsOnlyTheUpdateRegionWithAClipBox) {
    EXPECT_EQ(screen.Pixel(*top, 70, 70), 0xFF0000u);  // b over a
    EXPECT_EQ(screen.Pixel(*top, 20, 20), 0x00FF00u);
    EXPECT_EQ(screen.Pixel(*top, 300, 200), 0x0000FFu);
    // Invalidating a child also marks the parent's area beneath it: a's origin is (10, 10) in top,
    // so 0,0,30,20 becomes 10,10,40,30. That area ends before b starts at 60, so b must not
    // repaint.
    a->InvalidateRect(RECT{0, 0, 30, 20});
    EXPECT_EQ(a->GetUpdateRect(), (RECT{0, 0, 30, 20}));
    EXPECT_EQ(top->GetUpdateRect(), (RECT{10, 10, 40, 30}));
    // Counts are compared with these values because the setup has already painted the windows.
    int top_paints = top->paints, b_paints = b->paints;
    screen.Update();
    EXPECT_EQ(a->clip, (RECT{0, 0, 30, 20}));
    EXPECT_EQ(top->clip, (RECT{10, 10, 40, 30}));
    EXPECT_EQ(b->paints, b_paints);  // untouched
    EXPECT_EQ(top->paints, top_paints + 1);
    EXPECT_EQ(a->GetUpdateRect(), RECT{});
    // Bringing a to the top repaints the overlap in a's colour.
    a->BringToTop();
    screen.Update();
    EXPECT_EQ(screen.Pixel(*top, 70, 70), 0x00FF00u);
}

TEST_F(WindowTreeTest, ScreenAndClientMapping) {
    // b's origin on the screen is 100 + 60 and 50 + 60, so client (1, 2) is (161, 112).
    EXPECT_EQ(b->ClientToScreen(POINT{1, 2}), (POINT{161, 112}));
    EXPECT_EQ(b->ScreenToClient(POINT{161, 112}), (POINT{1, 2}));
    // The left and top edges belong to the window: x = 100 hits it and x = 99 is outside.
    EXPECT_EQ(screen.WindowFromPoint(POINT{99, 50}), nullptr);
    EXPECT_EQ(screen.WindowFromPoint(POINT{100, 50}), top);
}

TEST_F(WindowTreeTest, CommandsAndTimersArriveOnTheNextTurn) {
    // Both calls just queue work. The first turn delivers the command but no timer, because the
    // clock has not moved yet.
    a->PostCommand(34923);
    a->SetTimer(7, 25);
    EXPECT_TRUE(log.empty());
    screen.Turn();
    EXPECT_EQ(log, (std::vector<std::string>{"a:command:0:34923,0"}));
    screen.Advance(25);
    screen.Turn();
    // Just 10 of the next 25 milliseconds have passed, so this turn brings no second timer event.
    // After KillTimer even 100 more bring none.
    screen.Advance(10);
    screen.Turn();  // not due again yet
    a->KillTimer(7);
    screen.Advance(100);
    screen.Turn();
    EXPECT_EQ(log, (std::vector<std::string>{"a:command:0:34923,0", "a:timer:0:7,0"}));
}

TEST_F(WindowTreeTest, TooltipAppearsAfterTheHoverDelayAndGoesOnMove) {
    b->tip = u"tip";
    screen.MouseEvent(Screen::Mouse::move, 160 + 3, 110 + 4, 0);  // b's client (3, 4)
    // Stops one millisecond short of the delay, so the next millisecond shows that the tip comes
    // exactly when it is due.
    screen.Advance(Screen::kToolTipDelayMs - 1);
    screen.Turn();
    EXPECT_TRUE(screen.ToolTipText().empty());
    screen.Advance(1);
    screen.Turn();
    EXPECT_EQ(screen.ToolTipText(), u"tip@34");
    // The move removes the tip at once, with no turn in between.
    screen.MouseEvent(Screen::Mouse::move, 160 + 5, 110 + 5, 0);
    EXPECT_TRUE(screen.ToolTipText().empty());
}

// A press (which may open a menu or a dialog over the window) takes the tooltip away, and none
// comes back while the pointer rests; a popup menu does the same. The pointer's next move arms
// it again.
TEST_F(WindowTreeTest, APressOrAMenuTakesTheTooltipAwayUntilThePointerMoves) {
    b->tip = u"tip";
    // Lets a full hover delay pass without moving the pointer. A tip appears here only if an
    // earlier move armed it.
    const auto rest = [&] {
        screen.Advance(Screen::kToolTipDelayMs);
        screen.Turn();
    };
    screen.MouseEvent(Screen::Mouse::move, 163, 114, 0);
    rest();
    ASSERT_FALSE(screen.ToolTipText().empty());
    screen.MouseEvent(Screen::Mouse::right_down, 163, 114, 0);
    EXPECT_TRUE(screen.ToolTipText().empty());
    screen.MouseEvent(Screen::Mouse::right_up, 163, 114, 0);
    // The pointer is still where the tip was shown, so a whole delay passing again shows that the
    // press disarmed it rather than restarting the wait.
    rest();
    EXPECT_TRUE(screen.ToolTipText().empty());
    screen.MouseEvent(Screen::Mouse::move, 164, 114, 0);
    rest();
    ASSERT_FALSE(screen.ToolTipText().empty());
    platform::window::PopupMenu menu;
    menu.AppendItem(1, u"Edit...");
    screen.TrackPopupMenu(menu, 164, 114, *b);
    EXPECT_TRUE(screen.ToolTipText().empty());
    rest();
    EXPECT_TRUE(screen.ToolTipText().empty());
}

// A window that deletes itself and a sibling from inside its own handler.
class SelfDeleting : public Window {
public:
    Window* sibling = nullptr;
    // Points to a flag owned by the test. The destructor writes through it without a check, so it
    // has to be set before the window is deleted.
    bool* deleted = nullptr;
    ~SelfDeleting() override { *deleted = true; }
    void OnLButtonDown(std::uint32_t, int, int) override {
        if (sibling != nullptr) sibling->DeleteLater();
        DeleteLater();
        // Still safe to touch ourselves here: deletion waits for the next turn.
        SetFocus();
        PostCommand(1);
    }
};

// The windows made with new have no delete here: DeleteLater hands them to the next turn. Input,
// focus, capture and the parent's child list must let go of them before that, as the checks ahead
// of Turn show.
TEST(WindowDeletion, HandlersDeleteThemselvesAndSiblingsLaterAndLeaveNoDanglingState) {
    HeadlessScreen screen;
    Window top;
    top.CreateTopLevel(screen, RECT{0, 0, 200, 200}, WS_VISIBLE);
    bool deleted_self = false, deleted_sibling = false;
    auto* sibling = new SelfDeleting;
    sibling->deleted = &deleted_sibling;
    sibling->CreateChild(top, RECT{100, 0, 200, 100}, 2, WS_VISIBLE);
    auto* w = new SelfDeleting;
    w->deleted = &deleted_self;
    w->sibling = sibling;
    w->CreateChild(top, RECT{0, 0, 100, 100}, 1, WS_VISIBLE);
    sibling->SetCapture();
    sibling->SetTimer(1, 10);
    screen.MouseEvent(Screen::Mouse::left_down, 150, 10, 0);  // captured: goes to the sibling... which deletes only itself
    EXPECT_FALSE(deleted_sibling);
    // The capture is gone as soon as the handler has asked for deletion, though the object still
    // exists.
    EXPECT_EQ(screen.GetCapture(), nullptr);
    screen.Turn();
    EXPECT_TRUE(deleted_sibling);
    auto* sibling2 = new SelfDeleting;
    bool deleted_sibling2 = false;
    sibling2->deleted = &deleted_sibling2;
    sibling2->CreateChild(top, RECT{100, 0, 200, 100}, 2, WS_VISIBLE);
    // The first sibling has been deleted by now, so w must get a new pointer before its handler
    // runs and uses it.
    w->sibling = sibling2;
    screen.MouseEvent(Screen::Mouse::left_down, 10, 10, 0);
    EXPECT_FALSE(deleted_self);
    EXPECT_EQ(screen.GetFocus(), nullptr);  // focus on a destroyed window is dropped
    // Both windows have already left the parent's list, although their destructors run in the turn
    // below.
    EXPECT_EQ(top.Children().size(), 0u);
    // Goes past the 10 millisecond timer of the first sibling, so a timer that outlived its window
    // would come due here.
    screen.Advance(50);
    screen.Turn();
    EXPECT_TRUE(deleted_self);
    EXPECT_TRUE(deleted_sibling2);
}

TEST(WindowMenus, ChosenCommandIsPostedAfterTracking) {
    HeadlessScreen screen;
    std::vector<std::string> log;
    Probe top(&log, "top");
    top.CreateTopLevel(screen, RECT{0, 0, 100, 100}, WS_VISIBLE);
    PopupMenu menu;
    menu.AppendItem(5, u"Five");
    menu.AppendSeparator();
    menu.AppendItem(6, u"Six", true, true);
    // One entry per menu item, the separator included; "Six" begins the second column.
    EXPECT_EQ(menu.Columns(), (std::vector<int>{0, 0, 1}));
    // Stands in for the user: it gets the menu and returns the id of the chosen item, here 6.
    screen.SetMenuScript([](const PopupMenu& m, int, int) { return m.FindCommand(u"Six"); });
    // The choice is returned at once and also posted to the owner, whose OnCommand runs in the
    // next turn.
    EXPECT_EQ(screen.TrackPopupMenu(menu, 10, 10, top), 6);
    EXPECT_TRUE(log.empty());
    screen.Turn();
    EXPECT_EQ(log, (std::vector<std::string>{"top:command:0:6,0"}));
}

TEST(WindowSnapshot, WritesThePixelsAsPng) {
    HeadlessScreen screen;
    std::vector<std::string> log;
    Probe top(&log, "top", 0x123456);
    top.CreateTopLevel(screen, RECT{0, 0, 16, 8}, WS_VISIBLE);
    // There is no Update before this, so the snapshot itself has to deliver painted pixels: 16 by
    // 8 gives 128.
    std::vector<std::uint32_t> pixels = screen.Snapshot(top);
    ASSERT_EQ(pixels.size(), 128u);
    EXPECT_EQ(pixels[0], 0x123456u);
    std::string path = ::testing::TempDir() + "/window_snapshot.png";
    EXPECT_TRUE(screen.WritePng(top, path));
}

}  // namespace

namespace {

class WindowTreeMenuOwner : public Window {
public:
    void OnContextMenu(int x, int y) override { asked.push_back(POINT{x, y}); }
    std::vector<POINT> asked;
};

class WindowTreeKeyField : public Window {
public:
    KeyWant WantsKeys() override { return KeyWant::until_done; }
    void OnKeyDown(std::uint32_t key, std::uint32_t, std::uint32_t) override {
        // Reads the modifiers inside the handler, because they are cleared again once the key has
        // been handled.
        seen.push_back({key, GetScreen()->KeyState()});
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;  // key, key state
};

}  // namespace

// A right click (and a context-menu request) on a window without a menu of its own goes up to
// the nearest parent that has one, at the same screen point.
TEST(WindowContextMenus, AChildWithoutAMenuHandsTheRequestToItsParent) {
    HeadlessScreen screen;
    WindowTreeMenuOwner top;
    top.CreateTopLevel(screen, RECT{100, 50, 500, 350}, WS_VISIBLE);
    Window control, inner;
    control.CreateChild(top, RECT{10, 10, 110, 110}, 1, WS_VISIBLE);
    inner.CreateChild(control, RECT{5, 5, 50, 50}, 2, WS_VISIBLE);
    // inner covers screen x 115 to 160 and y 65 to 110, so the click lands on it and the request
    // has to pass through control to reach top. Press and release together make one request.
    screen.MouseEvent(Screen::Mouse::right_down, 120, 70, MK_RBUTTON);
    screen.MouseEvent(Screen::Mouse::right_up, 120, 70, 0);
    // This point lies over control but outside inner, so the request starts one level higher.
    screen.ContextMenuEvent(200, 100);
    ASSERT_EQ(top.asked.size(), 2u);
    EXPECT_EQ(top.asked[0].x, 120);
    EXPECT_EQ(top.asked[0].y, 70);
    EXPECT_EQ(top.asked[1].x, 200);
    EXPECT_EQ(top.asked[1].y, 100);
}

// The modifiers a host names with a key it hands over are held for that key alone.
TEST(WindowHostKeys, TheModifiersNamedWithAKeyHoldForThatKey) {
    HeadlessScreen screen;
    Window top;
    top.CreateTopLevel(screen, RECT{0, 0, 200, 100}, WS_VISIBLE);
    WindowTreeKeyField field;
    field.CreateChild(top, RECT{10, 10, 110, 30}, 1, WS_VISIBLE);
    field.SetFocus();
    EXPECT_TRUE(screen.HostKeyEvent(true, 'A', 0, MK_CONTROL));
    // The release is accepted too but adds nothing to seen, which records key-downs: four events
    // leave three entries.
    EXPECT_TRUE(screen.HostKeyEvent(false, 'A', 0, MK_CONTROL));
    EXPECT_TRUE(screen.HostKeyEvent(true, VK_LEFT, 0, MK_SHIFT | MK_ALT));
    // No modifiers are named here, so a state of 0 shows that Shift and Alt from the key before
    // did not stick.
    EXPECT_TRUE(screen.HostKeyEvent(true, 'B', 'b'));
    ASSERT_EQ(field.seen.size(), 3u);
    EXPECT_EQ(field.seen[0].second, MK_CONTROL);
    EXPECT_EQ(field.seen[1].second, MK_SHIFT | MK_ALT);
    EXPECT_EQ(field.seen[2].second, 0u);
    EXPECT_EQ(screen.KeyState(), 0u);
}
