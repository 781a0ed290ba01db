// A window that foreign code opens inside a native child of the editor (an SDK3 window GUI's),
// on a real X server (Xvfb): the editor's connection reads its exposures and left-button input
// and hands them over in that window's coordinates; the editor's own windows are never taken
// for foreign ones; after UnwatchNativeWindow nothing more is handed over. A second X
// connection plays both the foreign code and the user (X test extension). Skipped when Xvfb
// is not installed.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/window/WindowTypes.h"
#include "platform/window/X11Screen.h"
#include "support/Xvfb.h"

namespace {

using platform::window::X11Screen;

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

struct Seen {
    int kind, x, y;
    bool operator==(const Seen& o) const { return kind == o.kind && x == o.x && y == o.y; }
};

void PumpFor(X11Screen& screen, Display* other, int turns) {
    for (int i = 0; i < turns; ++i) {
        XSync(other, False);
        screen.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

TEST(X11Screen, ForeignWindowInANativeChildHandsOverItsExposuresAndLeftButton) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    XSetErrorHandler(&ignore_x_errors);
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    Display* other = XOpenDisplay(x.Display().c_str());
    ASSERT_NE(other, nullptr);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(other, &event_base, &error_base, &major, &minor)) GTEST_SKIP() << "no XTest";
    ::Window parent = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(other, parent);
    XSync(other, False);
    std::unique_ptr<X11Screen> screen = X11Screen::OpenChildOf(parent, 200, 100);
    ASSERT_NE(screen, nullptr);
    platform::window::Window view;
    ASSERT_TRUE(view.CreateChild(screen->Root(), platform::gfx::RECT{10, 10, 70, 40}, 0, platform::window::WS_VISIBLE));
    PumpFor(*screen, other, 3);
    void* native = screen->CreateNativeChild(view);
    ASSERT_NE(native, nullptr);
    // The foreign code's window fills the native child.
    const ::Window foreign = XCreateSimpleWindow(
        other, static_cast<::Window>(reinterpret_cast<std::uintptr_t>(native)), 0, 0, 60, 30, 0, 0, 0x3080E0);
    XSync(other, False);

    std::vector<Seen> seen;
    const auto handler = [&](int kind, std::uint32_t, int px, int py) { seen.push_back({kind, px, py}); };
    const struct {
        const char* what;
        std::uintptr_t window;
        bool watched;
    } kWindows[] = {
        {"the editor's own window", screen->WindowId(), false},
        {"the host's window", parent, false},
        {"none", 0, false},
        {"the foreign window", foreign, true},
    };
    for (const auto& k : kWindows) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(screen->WatchNativeWindow(k.window, handler), k.watched);
    }

    // Mapped: it is exposed. Then a drag in it, from its 5,5 to 35,5.
    XMapWindow(other, foreign);
    PumpFor(*screen, other, 3);
    XTestFakeMotionEvent(other, -1, 15, 15, 0);
    XTestFakeButtonEvent(other, 1, True, 0);
    PumpFor(*screen, other, 2);
    XTestFakeMotionEvent(other, -1, 45, 15, 0);
    PumpFor(*screen, other, 2);
    XTestFakeButtonEvent(other, 1, False, 0);
    PumpFor(*screen, other, 3);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().kind, 0);
    std::vector<Seen> input;
    for (const Seen& s : seen)
        if (s.kind != 0) input.push_back(s);
    EXPECT_EQ(input, (std::vector<Seen>{{1, 5, 5}, {2, 35, 5}, {3, 35, 5}}));

    // Unwatched: a press there is no longer handed over.
    seen.clear();
    screen->UnwatchNativeWindow(foreign);
    XTestFakeButtonEvent(other, 1, True, 0);
    XTestFakeButtonEvent(other, 1, False, 0);
    PumpFor(*screen, other, 3);
    EXPECT_TRUE(seen.empty());

    XDestroyWindow(other, foreign);
    XSync(other, False);
    screen->DestroyNativeChild(native);
    view.Destroy();
    screen.reset();
    XCloseDisplay(other);
}

}  // namespace
