// The window layer's controls that act on keys of their own while they want no keyboard
// otherwise (the slider, the closed drop-down list, the up-down control, the push button): a
// host that hands its keys over (Screen::HostKeyEvent) has the keys they act on taken and
// acted on, and gets the others back; a control without its key style leaves them too.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/window/ComboBox.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/PushButton.h"
#include "platform/window/SpinButton.h"
#include "platform/window/Trackbar.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;
using platform::gfx::RECT;

namespace {

class ClickCountingButton : public PushButton {
public:
    void OnClicked() override { ++clicks; }
    int clicks = 0;
};

// A control under test: made on `parent`, focused, and read back as one number.
struct Control {
    std::unique_ptr<Window> window;
    std::function<int()> state;
};

// A control with a range (the slider, the up-down control) from 0 to `most`, at `pos`; its
// state is its position.
template <class RangedControl>
std::function<Control(Window&)> ranged(RECT rect, std::uint32_t style, int most, int pos) {
    return [=](Window& parent) {
        auto c = std::make_unique<RangedControl>();
        c->Create(parent, rect, 1, WS_VISIBLE | style);
        c->SetRange(0, most);
        c->SetPos(pos);
        RangedControl* raw = c.get();
        return Control{std::move(c), [raw] { return raw->GetPos(); }};
    };
}

struct Case {
    const char* what;
    std::function<Control(Window&)> make;
    std::uint32_t vk, ch;
    bool taken;
    int before, after;  // the control's state around the key
};

TEST(ControlHostKeys, KeysAControlActsOnAreTakenFromTheHostAndActedOn) {
    const auto trackbar = ranged<Trackbar>(RECT{10, 10, 40, 120}, TBS_VERT, 100, 50);
    const auto combo = [](Window& parent) {
        auto c = std::make_unique<ComboBox>();
        c->Create(parent, RECT{10, 10, 110, 30}, 1, WS_VISIBLE | CBS_DROPDOWNLIST);
        for (const char16_t* item : {u"Sine", u"Saw", u"Ramp", u"Triangle"}) c->AddString(item);
        c->SetCurSel(1);
        ComboBox* raw = c.get();
        // The state: the item chosen, and 100 once the list is open.
        return Control{std::move(c), [raw] { return raw->GetCurSel() + (raw->GetDroppedState() ? 100 : 0); }};
    };
    const auto spin = [](std::uint32_t style) { return ranged<SpinButton>(RECT{10, 10, 26, 40}, style, 10, 5); };
    const auto button = [](Window& parent) {
        auto b = std::make_unique<ClickCountingButton>();
        b->Create(parent, RECT{10, 10, 80, 30}, 1, WS_VISIBLE, u"Go");
        ClickCountingButton* raw = b.get();
        return Control{std::move(b), [raw] { return raw->clicks; }};
    };
    const Case kCases[] = {
        {"slider, Up", trackbar, VK_UP, 0, true, 50, 49},
        {"slider, Down", trackbar, VK_DOWN, 0, true, 50, 51},
        {"slider, Page Down", trackbar, VK_NEXT, 0, true, 50, 70},
        {"slider, End", trackbar, VK_END, 0, true, 50, 100},
        {"slider, a letter", trackbar, 'A', 'a', false, 50, 50},
        {"list, Down", combo, VK_DOWN, 0, true, 1, 2},
        {"list, Up", combo, VK_UP, 0, true, 1, 0},
        {"list, End", combo, VK_END, 0, true, 1, 3},
        {"list, F4 opens it", combo, VK_F4, 0, true, 1, 101},
        {"list, Space opens it", combo, VK_SPACE, u' ', true, 1, 101},
        {"list, Left", combo, VK_LEFT, 0, false, 1, 1},
        {"up-down, Up", spin(UDS_ARROWKEYS), VK_UP, 0, true, 5, 6},
        {"up-down, Down", spin(UDS_ARROWKEYS), VK_DOWN, 0, true, 5, 4},
        {"up-down without its key style, Up", spin(0), VK_UP, 0, false, 5, 5},
        {"button, Space", button, VK_SPACE, u' ', true, 0, 1},
        {"button, Up", button, VK_UP, 0, false, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        HeadlessScreen screen;
        Window top;
        top.CreateTopLevel(screen, RECT{0, 0, 300, 200}, WS_VISIBLE);
        Control control = c.make(top);
        control.window->SetFocus();
        ASSERT_EQ(control.state(), c.before);
        EXPECT_EQ(screen.HostKeyEvent(true, c.vk, c.ch), c.taken);
        EXPECT_EQ(screen.HostKeyEvent(false, c.vk, c.ch), c.taken);
        EXPECT_EQ(control.state(), c.after);
    }
}

}  // namespace
