// The X11 backend on a real X server (Xvfb), apart from menus: X errors of the editor's own
// connection stay there and the host keeps its error handler; a 16-bit visual shows the
// editor's pixels; a tooltip window shows beside the resting pointer; the editor takes the
// keyboard when the host's window gets it, and Shift+Tab is a tab; keys a host forwards to its
// window reach the panel; a click on a window that wants keys takes the keyboard, given back
// when it is done or the pointer leaves; a tooltip never shows once the pointer has left; a
// panel larger than the X screen does not make the editor's window (and its image) larger than
// the screen, and a dialog larger than the editor does not make it grow.
// Skipped when Xvfb is not installed.

#include <gtest/gtest.h>

#include <cstdint>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/window/WindowTypes.h"
#include "platform/window/X11Screen.h"
#include "support/X11HostWindow.h"
#include "support/Xvfb.h"

namespace {

using platform::gfx::RECT;
using platform::window::Window;
using platform::window::WS_VISIBLE;
using platform::window::X11Screen;

int host_errors = 0;
int count_host_error(Display*, XErrorEvent*) {
    ++host_errors;
    return 0;
}

// A window of ours painted in one colour, with a tooltip, logging its keys.
class Probe : public Window {
public:
    void OnPaint(platform::gfx::Canvas& dc) override { dc.FillSolidRect(GetClientRect(), platform::gfx::RGB(255, 0, 0)); }
    std::u16string GetToolTipText(int, int) override { return u"Gain of the left channel"; }
    void OnKeyDown(std::uint32_t key, std::uint32_t, std::uint32_t) override { keys.push_back(key); }
    void OnChar(std::uint32_t ch, std::uint32_t, std::uint32_t) override { chars.push_back(ch); }
    void OnKeyUp(std::uint32_t key, std::uint32_t, std::uint32_t) override { ups.push_back(key); }
    void OnLButtonDown(std::uint32_t, int, int) override { SetFocus(); }
    KeyWant WantsKeys() override { return want; }
    std::vector<std::uint32_t> keys, chars, ups;
    KeyWant want = KeyWant::none;
};

// The shown override-redirect windows of the root (menus, tooltips).
int shown_popups(Display* d) {
    int count = 0;
    ::Window root_return, parent;
    ::Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable) ++count;
    }
    if (children != nullptr) XFree(children);
    return count;
}

class X11ScreenOnX : public ::testing::Test {
protected:
    explicit X11ScreenOnX(int depth = 24) : x_(depth) {}
    void SetUp() override {
        if (!x_.Running()) GTEST_SKIP() << "no Xvfb";
        ::setenv("DISPLAY", x_.Display().c_str(), 1);
        host_ = XOpenDisplay(x_.Display().c_str());
        ASSERT_NE(host_, nullptr);
        parent_ = tl_test::MapHostWindow(host_, 100, 80, 400, 300);
    }
    void TearDown() override {
        probe_.Destroy();
        screen_.reset();
        if (host_ != nullptr) XCloseDisplay(host_);
    }
    void Open(int width, int height) {
        screen_ = X11Screen::OpenChildOf(parent_, width, height);
        ASSERT_NE(screen_, nullptr);
        ASSERT_TRUE(probe_.CreateChild(screen_->Root(), RECT{0, 0, 200, 100}, 1, WS_VISIBLE));
    }
    // Pumps the editor for `ms` or until `done` holds.
    void PumpFor(int ms, const std::function<bool()>& done = [] { return false; }) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !done()) {
            screen_->Pump();
            XSync(host_, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    tl_test::Xvfb x_;
    Display* host_ = nullptr;
    ::Window parent_ = 0;
    std::unique_ptr<X11Screen> screen_;
    Probe probe_;
};

TEST_F(X11ScreenOnX, XErrorsOfTheEditorStayOnItsConnectionAndTheHostKeepsItsHandler) {
    XSetErrorHandler(&count_host_error);
    host_errors = 0;
    Open(200, 100);
    PumpFor(50);
    // The host's window goes away under the editor: the editor's last requests on its own
    // window fail, on its own connection.
    XDestroyWindow(host_, parent_);
    XSync(host_, False);
    PumpFor(50);
    probe_.Destroy();
    screen_.reset();
    EXPECT_EQ(host_errors, 0);
    // After the editor has gone (and the plug-in with it), the process's handler is the host's
    // own, and an error on the host's connection reaches it.
    EXPECT_EQ(XSetErrorHandler(&count_host_error), &count_host_error);
    XMapWindow(host_, 0x3FFFFF0);
    XSync(host_, False);
    EXPECT_EQ(host_errors, 1);
    XSetErrorHandler(nullptr);
}

TEST_F(X11ScreenOnX, ATooltipWindowShowsWhileThePointerRestsOnAWindowWithATip) {
    Open(400, 300);
    PumpFor(50);
    ASSERT_EQ(shown_popups(host_), 0);
    // The pointer comes to rest on the probe (the parent is at 100, 80 of the root).
    XTestFakeMotionEvent(host_, -1, 100 + 50, 80 + 40, CurrentTime);
    XSync(host_, False);
    PumpFor(3000, [&] { return shown_popups(host_) == 1; });
    EXPECT_EQ(shown_popups(host_), 1);
    // It goes when the pointer moves on.
    XTestFakeMotionEvent(host_, -1, 100 + 300, 80 + 250, CurrentTime);
    XSync(host_, False);
    PumpFor(1000, [&] { return shown_popups(host_) == 0; });
    EXPECT_EQ(shown_popups(host_), 0);
}

TEST_F(X11ScreenOnX, TheEditorTakesTheKeyboardTheHostGivesAndShiftTabIsATab) {
    Open(400, 300);
    // The pointer is away from the editor, and the host gives its window the focus.
    XTestFakeMotionEvent(host_, -1, 900, 700, CurrentTime);
    XSetInputFocus(host_, parent_, RevertToParent, CurrentTime);
    XSync(host_, False);
    PumpFor(200);
    auto press = [&](KeySym sym, bool down) {
        XTestFakeKeyEvent(host_, XKeysymToKeycode(host_, sym), down ? True : False, CurrentTime);
        XSync(host_, False);
    };
    press(XK_Tab, true);
    press(XK_Tab, false);
    press(XK_Shift_L, true);
    press(XK_Tab, true);
    press(XK_Tab, false);
    press(XK_Shift_L, false);
    PumpFor(2000, [&] { return probe_.chars.size() >= 2; });
    EXPECT_EQ(probe_.chars, (std::vector<std::uint32_t>{'\t', '\t'}));
    EXPECT_EQ(probe_.keys, (std::vector<std::uint32_t>{platform::window::VK_TAB, platform::window::VK_SHIFT, platform::window::VK_TAB}));
}

// As Ardour does with its keyboard-focus button on: each key the host gets goes to the window
// it opened the editor in as a sent KeyPress, its release too (as a second KeyPress).
TEST_F(X11ScreenOnX, KeysTheHostForwardsToItsWindowReachThePanel) {
    Open(400, 300);
    XTestFakeMotionEvent(host_, -1, 900, 700, CurrentTime);
    XSync(host_, False);
    PumpFor(100);
    auto forward = [&](KeySym sym) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = host_;
        e.xkey.window = parent_;
        e.xkey.root = DefaultRootWindow(host_);
        e.xkey.keycode = XKeysymToKeycode(host_, sym);
        e.xkey.same_screen = True;
        XSendEvent(host_, parent_, True, KeyPressMask, &e);
        XSync(host_, False);
    };
    // "5", then Return: each a press and a release forwarded.
    for (KeySym sym : {XK_5, XK_Return}) {
        forward(sym);
        forward(sym);
    }
    PumpFor(2000, [&] { return probe_.ups.size() >= 2; });
    EXPECT_EQ(probe_.chars, (std::vector<std::uint32_t>{'5', '\r'}));
    EXPECT_EQ(probe_.keys, (std::vector<std::uint32_t>{'5', platform::window::VK_RETURN}));
    EXPECT_EQ(probe_.ups, (std::vector<std::uint32_t>{'5', platform::window::VK_RETURN}));
}

// The host's keyboard is in another of its windows. A click on a window of ours that wants
// keys takes it; it goes back when the window is done with keys, or (for keys wanted only while
// the pointer is inside) when the pointer leaves; a click on a window that wants none takes
// nothing.
TEST_F(X11ScreenOnX, AClickTakesTheKeyboardForAWindowThatWantsKeysAndGivesItBack) {
    Open(400, 300);
    const ::Window elsewhere = tl_test::MapHostWindow(host_, 600, 500, 100, 100);
    XSetInputFocus(host_, elsewhere, RevertToParent, CurrentTime);
    XSync(host_, False);
    PumpFor(100);
    auto focus = [&] {
        ::Window f = 0;
        int revert = 0;
        XGetInputFocus(host_, &f, &revert);
        return f;
    };
    auto click = [&](int x, int y) {
        XTestFakeMotionEvent(host_, -1, 100 + x, 80 + y, CurrentTime);
        XTestFakeButtonEvent(host_, 1, True, CurrentTime);
        XTestFakeButtonEvent(host_, 1, False, CurrentTime);
        XSync(host_, False);
    };
    click(50, 40);
    PumpFor(300);
    EXPECT_EQ(focus(), elsewhere) << "a window that wants no keys took the keyboard";

    probe_.want = Window::KeyWant::until_done;
    click(50, 40);
    PumpFor(2000, [&] { return focus() == screen_->WindowId(); });
    ASSERT_EQ(focus(), screen_->WindowId());
    // The pointer leaving does not end a text being edited; the key typed meanwhile is ours.
    XTestFakeMotionEvent(host_, -1, 900, 700, CurrentTime);
    XTestFakeKeyEvent(host_, XKeysymToKeycode(host_, XK_BackSpace), True, CurrentTime);
    XTestFakeKeyEvent(host_, XKeysymToKeycode(host_, XK_BackSpace), False, CurrentTime);
    XSync(host_, False);
    PumpFor(2000, [&] { return !probe_.keys.empty(); });
    EXPECT_EQ(focus(), screen_->WindowId());
    EXPECT_EQ(probe_.keys, (std::vector<std::uint32_t>{platform::window::VK_BACK}));
    probe_.want = Window::KeyWant::none;
    PumpFor(2000, [&] { return focus() == elsewhere; });
    EXPECT_EQ(focus(), elsewhere) << "the keyboard stayed after the field was done";

    probe_.want = Window::KeyWant::while_pointer_inside;
    click(50, 40);
    PumpFor(2000, [&] { return focus() == screen_->WindowId(); });
    ASSERT_EQ(focus(), screen_->WindowId());
    XTestFakeMotionEvent(host_, -1, 900, 700, CurrentTime);
    XSync(host_, False);
    PumpFor(2000, [&] { return focus() == elsewhere; });
    EXPECT_EQ(focus(), elsewhere) << "the keyboard stayed after the pointer left";
}

// The pointer rests on a window with a tip for less than the delay and leaves the editor: no
// tooltip shows afterwards (it would stay over the host until the pointer came back).
TEST_F(X11ScreenOnX, NoTooltipShowsAfterThePointerLeftTheEditor) {
    Open(400, 300);
    PumpFor(50);
    XTestFakeMotionEvent(host_, -1, 100 + 50, 80 + 40, CurrentTime);
    XSync(host_, False);
    PumpFor(200);
    XTestFakeMotionEvent(host_, -1, 900, 700, CurrentTime);
    XSync(host_, False);
    PumpFor(2 * platform::window::Screen::kToolTipDelayMs + 300);
    EXPECT_EQ(shown_popups(host_), 0);
}

// A dialog is a later child of the editor's top window, and may be larger than the editor: the
// editor's X window keeps its size (a host that follows it would keep the larger one).
TEST_F(X11ScreenOnX, ADialogLargerThanTheEditorDoesNotMakeItGrow) {
    Open(200, 100);
    Probe dialog;
    ASSERT_TRUE(dialog.CreateChild(screen_->Root(), RECT{0, 0, 380, 282}, 2, WS_VISIBLE));
    PumpFor(100);
    ::Window root_return;
    int gx, gy;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(host_, screen_->WindowId(), &root_return, &gx, &gy, &width, &height, &border, &depth);
    EXPECT_EQ(width, 200u);
    EXPECT_EQ(height, 100u);
    dialog.Destroy();
}

TEST_F(X11ScreenOnX, APanelLargerThanTheScreenKeepsTheEditorWithinTheScreen) {
    XResizeWindow(host_, parent_, 1, 1);
    XSync(host_, False);
    screen_ = X11Screen::OpenChildOf(parent_, 1, 1);
    ASSERT_NE(screen_, nullptr);
    ASSERT_TRUE(probe_.CreateChild(screen_->Root(), RECT{0, 0, 16384, 16384}, 1, WS_VISIBLE));
    PumpFor(100);
    EXPECT_EQ(screen_->Root().GetWindowRect(), (RECT{0, 0, 1024, 768}));
    ::Window root_return;
    int gx, gy;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(host_, screen_->WindowId(), &root_return, &gx, &gy, &width, &height, &border, &depth);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 768u);
}

// A native child (a hosted editor's parent) over our window follows it: its clipping X window
// takes the window's visible part after every pump, the editor's window keeps its origin inside
// it, and both hide while a later window of ours covers it.
TEST_F(X11ScreenOnX, ANativeChildFollowsItsWindowAndHidesUnderACover) {
    Open(400, 300);
    PumpFor(50);
    void* handle = screen_->CreateNativeChild(probe_);
    ASSERT_NE(handle, nullptr);
    const ::Window clip = screen_->NativeChildClipWindow(handle);
    ASSERT_NE(clip, 0u);
    const auto inner = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(handle));
    const auto geometry = [&](::Window w) {
        ::Window root_return;
        int gx = 0, gy = 0;
        unsigned width = 0, height = 0, border, depth;
        XGetGeometry(host_, w, &root_return, &gx, &gy, &width, &height, &border, &depth);
        return RECT{gx, gy, gx + static_cast<int>(width), gy + static_cast<int>(height)};
    };
    const auto viewable = [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(host_, clip, &a) && a.map_state == IsViewable;
    };
    Window cover;
    const struct {
        const char* what;
        RECT probe;
        bool covered;
        bool shown;
        RECT clip;
        int inner_x, inner_y;
    } kCases[] = {
        {"where it was made", {0, 0, 200, 100}, false, true, {0, 0, 200, 100}, 0, 0},
        {"moved", {50, 40, 250, 140}, false, true, {50, 40, 250, 140}, 0, 0},
        {"half above the top edge", {10, -50, 210, 50}, false, true, {10, 0, 210, 50}, 0, -50},
        {"covered", {10, 10, 210, 110}, true, false, {}, 0, 0},
        {"uncovered", {10, 10, 210, 110}, false, true, {10, 10, 210, 110}, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        probe_.SetWindowPos(c.probe);
        if (c.covered)
            ASSERT_TRUE(cover.CreateChild(screen_->Root(), RECT{0, 0, 400, 300}, 2, WS_VISIBLE));
        else
            cover.Destroy();
        PumpFor(300, [&] { return viewable() == c.shown && (!c.shown || geometry(clip) == c.clip); });
        EXPECT_EQ(viewable(), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(geometry(clip), c.clip);
        const RECT in_clip = geometry(inner);
        EXPECT_EQ(in_clip.left, c.inner_x);
        EXPECT_EQ(in_clip.top, c.inner_y);
    }
    screen_->DestroyNativeChild(handle);
    EXPECT_EQ(screen_->NativeChildClipWindow(handle), 0u);
}

class X11ScreenOnSixteenBits : public X11ScreenOnX {
protected:
    X11ScreenOnSixteenBits() : X11ScreenOnX(16) {}
};

TEST_F(X11ScreenOnSixteenBits, TheEditorsPixelsReachTheWindow) {
    ASSERT_EQ(DefaultDepth(host_, DefaultScreen(host_)), 16);
    Open(200, 100);
    PumpFor(200);
    XImage* image = XGetImage(host_, screen_->WindowId(), 0, 0, 200, 100, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    Visual* visual = DefaultVisual(host_, DefaultScreen(host_));
    for (int y : {0, 50, 99})
        for (int x : {0, 100, 199}) {
            const unsigned long p = XGetPixel(image, x, y);
            EXPECT_EQ(p & visual->red_mask, visual->red_mask) << x << "," << y;
            EXPECT_EQ(p & (visual->green_mask | visual->blue_mask), 0u) << x << "," << y;
        }
    XDestroyImage(image);
}

}  // namespace
