// Popup menus on a real X server (Xvfb): a menu shown by the X11 backend posts the entry
// clicked, or picked with the arrow keys and Return, to its owner, and nothing when it is
// dismissed; the menu's window is gone afterwards. Showing a menu never waits for the user:
// the call returns with the menu open, and the editor's pump drives it while the editor's
// timers go on. A second X connection plays the user through the X test extension. Skipped
// when Xvfb is not installed.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/PopupMenu.h"
#include "platform/window/PopupMenuView.h"
#include "platform/window/WindowTypes.h"
#include "platform/window/X11Screen.h"
#include "support/X11HostWindow.h"
#include "support/Xvfb.h"

namespace {

using platform::window::PopupMenu;
using platform::window::PopupMenuView;
using platform::window::X11Screen;

// The size of the test server's screen (a menu's layout depends on it).
constexpr platform::gfx::SIZE kXvfbScreen{1024, 768};

// The shown override-redirect windows (menus), bottom to top, as (x, y) of their origin.
std::vector<std::pair<int, int>> shown_menus(Display* d) {
    std::vector<std::pair<int, int>> out;
    ::Window root_return, parent;
    ::Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable) out.emplace_back(a.x, a.y);
    }
    if (children != nullptr) XFree(children);
    return out;
}

// One step of the user: wait for `menus` menus to be shown, then click item `item` of the top
// one, press a key, or click at a root point.
struct Step {
    int menus = 1;
    enum { click_item, key, click_at } kind = click_item;
    int item = 0;
    KeySym sym = 0;
    int x = 0, y = 0;
};

// Plays the steps on its own connection; `menus_of_level` gives the menu shown at each level
// (for the item positions). Each step waits until the screen's pump saw `step.menus` levels
// open with the top one holding the input (`levels_ready`), as a user acts on what is shown,
// however slowly the pump runs. Gives up after a few seconds with Escape presses, so a
// failing test ends instead of leaving the menu waiting.
void play(const std::string& display, const std::vector<Step>& steps, const std::vector<const PopupMenu*>& menus_of_level,
          const std::atomic<int>& levels_ready) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    for (const Step& step : steps) {
        std::vector<std::pair<int, int>> menus;
        for (int i = 0; i < 500; ++i) {
            menus = shown_menus(d);
            if (static_cast<int>(menus.size()) >= step.menus && levels_ready.load() == step.menus) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (static_cast<int>(menus.size()) < step.menus || levels_ready.load() != step.menus) {
            ADD_FAILURE() << "no menu ready";
            break;
        }
        // The user looks at the menu a moment (the editor's timers go on meanwhile).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (step.kind == Step::key) {
            KeyCode code = XKeysymToKeycode(d, step.sym);
            XTestFakeKeyEvent(d, code, True, CurrentTime);
            XTestFakeKeyEvent(d, code, False, CurrentTime);
        } else {
            int x = step.x, y = step.y;
            if (step.kind == Step::click_item) {
                PopupMenuView view(*menus_of_level[static_cast<size_t>(step.menus - 1)], kXvfbScreen);
                platform::gfx::RECT r = view.ItemRect(step.item);
                x = menus.back().first + (r.left + r.right) / 2;
                y = menus.back().second + (r.top + r.bottom) / 2;
            }
            XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
        }
        XSync(d, False);
    }
    // Whatever happened, no menu may be left waiting.
    for (int i = 0; i < 100 && !shown_menus(d).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 3 && !shown_menus(d).empty(); ++i) {
        ADD_FAILURE() << "a menu is still shown";
        KeyCode code = XKeysymToKeycode(d, XK_Escape);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    XCloseDisplay(d);
}

// The menu's owner: records the commands posted to it and counts its timer's ticks.
class Owner : public platform::window::Window {
public:
    void OnCommand(int id) override { commands.push_back(id); }
    void OnTimer(int) override { ++ticks; }
    std::vector<int> commands;
    int ticks = 0;
};

// The user's connection looks at windows that may go away meanwhile.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

class X11PopupMenu : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_.Running()) GTEST_SKIP() << "no Xvfb";
        XSetErrorHandler(&ignore_x_errors);
        ::setenv("DISPLAY", x_.Display().c_str(), 1);
        host_ = XOpenDisplay(x_.Display().c_str());
        ASSERT_NE(host_, nullptr);
        parent_ = tl_test::MapHostWindow(host_, 100, 80, 400, 300);
        screen_ = X11Screen::OpenChildOf(parent_, 400, 300);
        ASSERT_NE(screen_, nullptr);
        ASSERT_TRUE(owner_.CreateChild(screen_->Root(), platform::gfx::RECT{0, 0, 400, 300}, 1, platform::window::WS_VISIBLE));
    }
    void TearDown() override {
        owner_.Destroy();
        screen_.reset();
        if (host_ != nullptr) XCloseDisplay(host_);
    }

    // Shows `menu` at (x, y) of the editor's window while `steps` are played, pumping the
    // screen as a host's idle does; answers the command posted to the owner (0: none).
    int Run(const PopupMenu& menu, int x, int y, const std::vector<Step>& steps, std::vector<const PopupMenu*> levels = {}) {
        levels.insert(levels.begin(), &menu);
        owner_.commands.clear();
        owner_.ticks = 0;
        owner_.SetTimer(1, 10);
        std::atomic<int> levels_ready{0};
        std::thread user(play, x_.Display(), steps, levels, std::cref(levels_ready));
        // The call returns at once, with the menu open.
        EXPECT_EQ(screen_->TrackPopupMenu(menu, x, y, owner_), 0);
        EXPECT_TRUE(screen_->MenuOpen());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (screen_->MenuOpen() && std::chrono::steady_clock::now() < deadline) {
            screen_->Pump();
            levels_ready = screen_->MenuLevelsTakingInput();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        levels_ready = 0;
        screen_->Pump();  // the posted choice arrives on the next turn
        user.join();
        owner_.KillTimer(1);
        // The editor's timers ran while the menu was open.
        EXPECT_GT(owner_.ticks, 3);
        EXPECT_LE(owner_.commands.size(), 1u);
        return owner_.commands.empty() ? 0 : owner_.commands.front();
    }

    tl_test::Xvfb x_;
    Display* host_ = nullptr;
    ::Window parent_ = 0;
    std::unique_ptr<X11Screen> screen_;
    Owner owner_;
};

PopupMenu small_menu() {
    PopupMenu m;
    m.AppendItem(11, u"One");
    m.AppendItem(12, u"Two", true);
    m.AppendSeparator();
    m.AppendItem(13, u"Three");
    return m;
}

TEST_F(X11PopupMenu, AnswersTheEntryChosenOrZeroWhenDismissed) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int expected;
    };
    auto key = [](KeySym k) { return Step{1, Step::key, 0, k}; };
    auto item = [](int i) { return Step{1, Step::click_item, i}; };
    const Case cases[] = {
        {"click the first entry", {item(0)}, 11},
        {"click the entry after the separator", {item(3)}, 13},
        {"a click on the separator chooses nothing, the next click does", {item(2), item(1)}, 12},
        {"down, down, down skips the separator", {key(XK_Down), key(XK_Down), key(XK_Down), key(XK_Return)}, 13},
        {"up from nothing wraps to the last entry", {key(XK_Up), key(XK_Return)}, 13},
        {"escape dismisses", {key(XK_Escape)}, 0},
        {"a press outside dismisses", {Step{1, Step::click_at, 0, 0, 1000, 740}}, 0},
    };
    const PopupMenu menu = small_menu();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(menu, 50, 40, c.steps), c.expected);
    }
    // Nothing of the menu is left on the screen.
    Display* d = XOpenDisplay(x_.Display().c_str());
    EXPECT_TRUE(shown_menus(d).empty());
    XCloseDisplay(d);
}

// A user quicker than the editor: the click on an entry arrives as soon as the menu shows,
// before the editor's pump has seen the menu mapped and taken the pointer (a busy machine
// widens that moment). The click chooses the entry all the same.
TEST_F(X11PopupMenu, AClickAsSoonAsTheMenuShowsChoosesItsEntry) {
    const PopupMenu menu = small_menu();
    owner_.commands.clear();
    EXPECT_EQ(screen_->TrackPopupMenu(menu, 50, 40, owner_), 0);
    Display* user = XOpenDisplay(x_.Display().c_str());
    ASSERT_NE(user, nullptr);
    std::vector<std::pair<int, int>> shown;
    for (int i = 0; i < 500 && shown.empty(); ++i) {
        shown = shown_menus(user);
        if (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(shown.size(), 1u);
    const platform::gfx::RECT r = PopupMenuView(menu, kXvfbScreen).ItemRect(3);
    XTestFakeMotionEvent(user, -1, shown[0].first + (r.left + r.right) / 2, shown[0].second + (r.top + r.bottom) / 2, CurrentTime);
    XTestFakeButtonEvent(user, 1, True, CurrentTime);
    XTestFakeButtonEvent(user, 1, False, CurrentTime);
    XSync(user, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (screen_->MenuOpen() && std::chrono::steady_clock::now() < deadline) {
        screen_->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(screen_->MenuOpen());
    screen_->Pump();
    EXPECT_EQ(owner_.commands, std::vector<int>{13});
    if (screen_->MenuOpen()) {
        const KeyCode escape = XKeysymToKeycode(user, XK_Escape);
        XTestFakeKeyEvent(user, escape, True, CurrentTime);
        XTestFakeKeyEvent(user, escape, False, CurrentTime);
        XSync(user, False);
        for (int i = 0; i < 100 && screen_->MenuOpen(); ++i) {
            screen_->Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    XCloseDisplay(user);
}

TEST_F(X11PopupMenu, ColumnsAndSubmenus) {
    // 40 entries with a column break before the 33rd: the second column's entries are chosen
    // by their place, and Right moves across the columns.
    PopupMenu columns;
    for (int i = 0; i < 40; ++i) columns.AppendItem(100 + i, u"Entry " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), false, i == 32);
    ASSERT_EQ(PopupMenuView(columns, kXvfbScreen).ItemRect(32).top, PopupMenuView::kBorder);
    EXPECT_EQ(Run(columns, 10, 10, {Step{1, Step::click_item, 35}}), 135);
    EXPECT_EQ(Run(columns, 10, 10, {Step{1, Step::key, 0, XK_Down}, Step{1, Step::key, 0, XK_Right}, Step{1, Step::key, 0, XK_Return}}), 132);

    // A submenu opens on its entry (click or Right) and answers its own entries; Escape in
    // the submenu goes back to the menu that opened it.
    auto sub = std::make_shared<PopupMenu>();
    sub->AppendItem(21, u"Inner one");
    sub->AppendItem(22, u"Inner two");
    PopupMenu outer;
    outer.AppendItem(20, u"Plain");
    outer.AppendSubmenu(sub, u"More");
    EXPECT_EQ(Run(outer, 30, 30, {Step{1, Step::click_item, 1}, Step{2, Step::click_item, 1}}, {sub.get()}), 22);
    EXPECT_EQ(Run(outer, 30, 30,
                  {Step{1, Step::key, 0, XK_Down}, Step{1, Step::key, 0, XK_Down}, Step{1, Step::key, 0, XK_Right},
                   Step{2, Step::key, 0, XK_Escape}, Step{1, Step::key, 0, XK_Up}, Step{1, Step::key, 0, XK_Return}},
                  {sub.get()}),
              20);
}

// A host that sizes its window only after the editor opened in it (Ardour does): the editor's
// X window, opened without a size in a 1x1 window, grows to hold the view put in it, and
// leaves the host's window alone (following it would make the two grow each other).
TEST(X11Screen, OpenedWithoutASizeGrowsToItsContent) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    XSetErrorHandler(&ignore_x_errors);
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    Display* host = XOpenDisplay(x.Display().c_str());
    ASSERT_NE(host, nullptr);
    ::Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    std::unique_ptr<X11Screen> screen = X11Screen::OpenChildOf(parent, 1, 1);
    ASSERT_NE(screen, nullptr);
    platform::window::Window view;
    ASSERT_TRUE(view.CreateChild(screen->Root(), platform::gfx::RECT{0, 0, 400, 306}, 0, platform::window::WS_VISIBLE));
    for (int i = 0; i < 5; ++i) {
        screen->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(screen->Root().GetWindowRect(), (platform::gfx::RECT{0, 0, 400, 306}));
    auto size_of = [&](::Window w) {
        ::Window root_return;
        int gx, gy;
        unsigned width = 0, height = 0, border, depth;
        XGetGeometry(host, w, &root_return, &gx, &gy, &width, &height, &border, &depth);
        return std::make_pair(width, height);
    };
    EXPECT_EQ(size_of(screen->WindowId()), std::make_pair(400u, 306u));
    // The host then sizes its window a little larger; ours stays as it is.
    XResizeWindow(host, parent, 406, 312);
    XSync(host, False);
    for (int i = 0; i < 5; ++i) {
        screen->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(size_of(screen->WindowId()), std::make_pair(400u, 306u));
    EXPECT_EQ(size_of(parent), std::make_pair(406u, 312u));
    view.Destroy();
    screen.reset();
    XCloseDisplay(host);
}

}  // namespace
