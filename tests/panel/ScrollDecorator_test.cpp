// The scrolling window: its drawn bars, line, page, wheel and thumb scrolling, and what it
// passes on to the visuals inside.

#include "panel/ScrollDecorator.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "panel/CPaintObject.h"
#include "panel/CTessaLoomViewBase.h"
#include "platform/gfx/SystemColours.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"

namespace {

using platform::window::HeadlessScreen;
using platform::window::Screen;
using platform::window::Window;
using platform::window::WS_VISIBLE;
namespace pw = platform::window;

// A coloured block that logs what reaches it.
class Block : public CPaintObject {
public:
    Block(RECT r, platform::gfx::COLORREF colour, bool wants_mouse, std::vector<std::string>* log)
        : CPaintObject(nullptr), colour_(colour), wants_(wants_mouse), log_(log) {
        SetRect(r);
        SetFlag(VF_OWNED | VF_FOCUSABLE, true);
    }
    bool WantsMouse() override { return wants_; }
    SIZE CalcLayout(int, int) override { return SIZE{GetRect().Width(), GetRect().Height()}; }
    void Draw(platform::gfx::Canvas& dc) override { dc.FillSolidRect(GetClientRect(), colour_); }
    void DoLButtonDown(std::uint32_t flags, int x, int y) override {
        log_->push_back("down " + std::to_string(x) + "," + std::to_string(y));
        CPaintObject::DoLButtonDown(flags, x, y);
    }
    void DoChar(std::uint32_t ch, std::uint32_t, std::uint32_t) override {
        log_->push_back(std::string("char ") + char(ch));
    }

private:
    platform::gfx::COLORREF colour_;
    bool wants_;
    std::vector<std::string>* log_;
};

// The scrolled content: blocks in a plane that wants no mouse itself.
class Plane : public CPaintObject {
public:
    Plane() : CPaintObject(nullptr) { SetFlag(VF_OWNED, true); }
    ~Plane() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    SIZE CalcLayout(int, int) override { return ClampLayoutSize(6000, 6000, 6000, 6000, 0, 0); }

private:
    std::list<CVisualOb*> children_;
};

class Scrolling : public ::testing::Test {
protected:
    static constexpr int kW = 400, kH = 300;
    void Open(SIZE content, bool with_mark = true) {
        host.CreateTopLevel(screen, RECT{0, 0, kW, kH}, WS_VISIBLE);
        view.SetRect(RECT{0, 0, kW, kH});
        scroller = new ScrollDecorator(0);
        view.AddOwnedChild(scroller);
        plane = new Plane;
        scroller->AddChild(plane);
        // A white backdrop the size of the content, a red mark at its top left, a blue one at
        // (200, 400) that wants the mouse.
        plane->AddOwnedChild(
            new Block(RECT{0, 0, content.cx, content.cy}, platform::gfx::RGB(255, 255, 255), false, &log));
        if (with_mark) {
            mark = new Block(RECT{200, 400, 240, 440}, platform::gfx::RGB(0, 0, 255), true, &log);
            plane->AddOwnedChild(mark);
            mark->BringToFront();
        }
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();
    }
    void TearDown() override {
        view.Detach();
        view.DeleteOwnedChildren();
    }
    int v() const { return platform::gfx::GetSystemMetrics(platform::gfx::SM_CXVSCROLL); }
    int h() const { return platform::gfx::GetSystemMetrics(platform::gfx::SM_CYHSCROLL); }

    std::vector<std::string> log;
    HeadlessScreen screen;
    Window host;
    CTessaLoomViewVST view;
    ScrollDecorator* scroller = nullptr;
    Plane* plane = nullptr;
    Block* mark = nullptr;
};

TEST_F(Scrolling, BarRangesPagesAndLimitsFollowTheExcess) {
    Open(SIZE{500, 1000});
    ASSERT_TRUE(scroller->HorizontalBarOn());
    ASSERT_TRUE(scroller->VerticalBarOn());
    const int ex = 500 - (kW - v()), ey = 1000 - (kH - h());
    EXPECT_EQ(ex, 100 + v());
    struct Case {
        pw::ScrollBar* bar;
        int excess;
    };
    for (const Case& c : {Case{&scroller->HorizontalBar(), ex}, Case{&scroller->VerticalBar(), ey}}) {
        EXPECT_EQ(c.bar->GetMaximum(), c.excess + c.excess / 4);
        EXPECT_EQ(c.bar->GetPage(), c.excess / 4);
        EXPECT_EQ(c.bar->GetLimit(), c.excess + 1);
    }
    // The bar reaches one past the excess; the wheel stops one pixel short of the bar.
    scroller->OnScroll(0, pw::SB_THUMBTRACK, 100000);
    EXPECT_EQ(scroller->GetScrollPosition().x, ex + 1);
    scroller->SetScrollPosition(0, 0);
    screen.WheelEvent(100, 100, -120 * 50, pw::MK_SHIFT);
    EXPECT_EQ(scroller->GetScrollPosition().x, ex);
    screen.WheelEvent(100, 100, -120 * 50, 0);
    EXPECT_EQ(scroller->GetScrollPosition().y, ey);
    screen.WheelEvent(100, 100, 120, 0);  // a notch up scrolls 120 pixels up
    EXPECT_EQ(scroller->GetScrollPosition().y, ey - 120);
}

TEST_F(Scrolling, LinesMoveTenPixelsUpToTheLimitAndKeysReachTheBars) {
    Open(SIZE{500, 1000});
    const int limit = scroller->VerticalBar().GetLimit();
    struct Step {
        int set_to;  // -1: keep
        int code;
        int expect;
    };
    const Step steps[] = {
        {0, pw::SB_LINEDOWN, 10},
        {-1, pw::SB_LINEUP, 0},
        {-1, pw::SB_LINEUP, 0},  // at the top nothing happens
        {limit - 4, pw::SB_LINEDOWN, limit},
        {-1, pw::SB_LINEDOWN, limit},
        {0, pw::SB_PAGEDOWN, scroller->VerticalBar().GetMaximum() - limit},
    };
    for (const Step& s : steps) {
        if (s.set_to >= 0) scroller->SetScrollPosition(0, s.set_to);
        scroller->OnScroll(1, s.code, 0);
        EXPECT_EQ(scroller->GetScrollPosition().y, s.expect);
    }
    // With no visual focused, the keys scroll the window that has the keyboard.
    scroller->SetScrollPosition(0, 0);
    scroller->Window::SetFocus();
    screen.KeyEvent(true, pw::VK_DOWN, false);
    EXPECT_EQ(scroller->GetScrollPosition().y, 10);
    screen.KeyEvent(true, pw::VK_END, false);
    EXPECT_EQ(scroller->GetScrollPosition().y, limit);
    screen.KeyEvent(true, pw::VK_HOME, false);
    EXPECT_EQ(scroller->GetScrollPosition().y, 0);
}

TEST_F(Scrolling, APositionKeepsItsBarOnAfterTheContentShrinks) {
    Open(SIZE{300, 200}, false);
    EXPECT_FALSE(scroller->VerticalBarOn());
    EXPECT_FALSE(scroller->HorizontalBarOn());
    scroller->SetScrollPosition(0, 40);
    scroller->UpdateScrollBars();
    EXPECT_TRUE(scroller->VerticalBarOn());
    EXPECT_FALSE(scroller->HorizontalBarOn());
}

TEST_F(Scrolling, PressesReachOnlyVisualsThatWantTheMouseAndTheSpaceNeverDoes) {
    Open(SIZE{500, 1000});
    scroller->SetScrollPosition(0, 300);
    screen.Update();
    // The mark at content (200, 400) shows at (200, 100).
    EXPECT_EQ(screen.Pixel(host, 210, 110), 0x0000FFu);
    screen.MouseEvent(Screen::Mouse::left_down, 50, 50, 0);  // the backdrop wants no mouse
    screen.MouseEvent(Screen::Mouse::left_up, 50, 50, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(view.GetFocusedVisual(), nullptr);
    screen.MouseEvent(Screen::Mouse::left_down, 205, 103, 0);
    screen.MouseEvent(Screen::Mouse::left_up, 205, 103, 0);
    ASSERT_EQ(log, std::vector<std::string>{"down 5,3"});
    ASSERT_EQ(view.GetFocusedVisual(), mark);
    scroller->Window::SetFocus();
    screen.CharEvent(' ');
    screen.CharEvent('a');
    EXPECT_EQ(log.back(), "char a");
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(Scrolling, DraggingTheThumbScrollsThePanel) {
    Open(SIZE{500, 1000});
    screen.Update();
    EXPECT_EQ(screen.Pixel(host, 5, 5), 0xFFFFFFu);
    pw::ScrollBar& bar = scroller->VerticalBar();
    const RECT at = bar.GetWindowRect();
    const int x = at.left + at.Width() / 2, y = at.top + bar.ThumbStart() + bar.ThumbLength() / 2;
    screen.MouseEvent(Screen::Mouse::left_down, x, y, 0);
    screen.MouseEvent(Screen::Mouse::move, x, y + 60, pw::MK_LBUTTON);
    screen.MouseEvent(Screen::Mouse::left_up, x, y + 60, 0);
    screen.Update();
    const int moved = scroller->GetScrollPosition().y;
    EXPECT_GT(moved, 100);
    EXPECT_EQ(bar.GetPosition(), moved);
    // The mark at content y 400 has moved up by as much.
    EXPECT_EQ(screen.Pixel(host, 210, 400 - moved + 5), 0x0000FFu);
    // The bars are drawn over the content: the thumb is not the content's white.
    EXPECT_NE(screen.Pixel(host, x, at.top + bar.ThumbStart() + 2), 0xFFFFFFu);
    // After the wheel too, what is shown is what a full repaint shows (no old thumb is left).
    screen.WheelEvent(100, 100, -240, 0);
    screen.Update();
    const std::vector<std::uint32_t> shown = screen.Snapshot(host);
    host.Invalidate(true);
    screen.Update();
    EXPECT_EQ(shown, screen.Snapshot(host));
}

}  // namespace

namespace {

// A window inside the content that has no use for the wheel (a console, a table) and reaches
// under the bars, as a table's window does.
class WhiteWindow : public Window {
public:
    void OnPaint(platform::gfx::Canvas& dc) override { dc.FillSolidRect(GetClientRect(), platform::gfx::RGB(255, 255, 255)); }
};

TEST_F(Scrolling, AWindowInsideLeavesTheWheelToThePanelAndTheCornerToTheBars) {
    Open(SIZE{1000, 1000}, false);
    WhiteWindow inner;
    inner.CreateChild(*scroller, RECT{0, 0, kW, kH}, 9, WS_VISIBLE);
    scroller->UpdateScrollBars();
    screen.Update();
    // The square between the bars is painted as their track, over the window.
    EXPECT_EQ(screen.Pixel(host, kW - v() / 2, kH - h() / 2), 0x32353Cu);
    EXPECT_EQ(screen.Pixel(host, 100, 100), 0xFFFFFFu);
    // The wheel over the window scrolls the panel, upright and sideways.
    screen.WheelEvent(100, 100, -120, 0);
    EXPECT_EQ(scroller->GetScrollPosition().y, 120);
    screen.WheelEvent(100, 100, 120, 0, true);
    EXPECT_EQ(scroller->GetScrollPosition().x, 120);
    inner.Destroy();
}

TEST_F(Scrolling, KeysGivenToTheEditorWithNoFocusedVisualScrollThePanel) {
    Open(SIZE{500, 1000});
    view.Window::SetFocus();
    ASSERT_EQ(view.GetFocusedVisual(), nullptr);
    screen.KeyEvent(true, pw::VK_NEXT, false);
    screen.KeyEvent(false, pw::VK_NEXT, false);
    EXPECT_EQ(scroller->GetScrollPosition().y,
              scroller->VerticalBar().GetMaximum() - scroller->VerticalBar().GetLimit());
    screen.CharEvent('x');
}

}  // namespace

namespace {

// A key that no visual takes goes to the key sink, once, in a panel without a scrolling window.
TEST(EditorKeys, AKeyNoVisualTakesReachesTheKeySinkOnce) {
    struct Sink : CPaintObject {
        Sink() : CPaintObject(nullptr) {}
        void DoKeyDown(std::uint32_t key, std::uint32_t, std::uint32_t) override { keys.push_back(key); }
        std::vector<std::uint32_t> keys;
    } sink;
    HeadlessScreen screen;
    Window host;
    host.CreateTopLevel(screen, RECT{0, 0, 200, 100}, WS_VISIBLE);
    CTessaLoomViewVST view;
    view.SetRect(RECT{0, 0, 200, 100});
    view.AddOwnedChild(new Plane);
    view.SetParentWindow(&host);
    view.Attach();
    view.Window::SetFocus();
    view.SetKeySink(&sink);
    screen.KeyEvent(true, pw::VK_DOWN, false);
    view.SetKeySink(nullptr);
    EXPECT_EQ(sink.keys, std::vector<std::uint32_t>{pw::VK_DOWN});
    view.Detach();
    view.DeleteOwnedChildren();
}

}  // namespace

// A block that keeps the size it measures, as a plug-in's editor or a parameter table does.
class OnePiece : public Block {
public:
    using Block::Block;
    SIZE CalcLayout(int, int) override {
        cached_width_ = GetRect().Width();
        cached_height_ = GetRect().Height();
        return SIZE{cached_width_, cached_height_};
    }
};

// A content that is one piece (no children of its own) scrolls in the mode that follows the
// content, by its own size; mode 0 measures children only.
TEST(ScrollingOnePiece, ModeThreeScrollsByTheChildsOwnSize) {
    const struct {
        int mode;
        bool bars;
    } kCases[] = {{0, false}, {3, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        std::vector<std::string> log;
        HeadlessScreen screen;
        Window host;
        CTessaLoomViewVST view;
        host.CreateTopLevel(screen, RECT{0, 0, 400, 300}, WS_VISIBLE);
        view.SetRect(RECT{0, 0, 400, 300});
        auto* scroller = new ScrollDecorator(c.mode);
        view.AddOwnedChild(scroller);
        auto* piece = new OnePiece(RECT{0, 0, 600, 900}, platform::gfx::RGB(255, 255, 255), false, &log);
        scroller->AddOwnedChild(piece);
        piece->CalcLayout(20000, 20000);
        view.SetParentWindow(&host);
        view.Attach();
        scroller->SetRect(RECT{0, 0, 400, 300});
        screen.Update();
        EXPECT_EQ(scroller->VerticalBarOn(), c.bars);
        EXPECT_EQ(scroller->HorizontalBarOn(), c.bars);
        screen.WheelEvent(100, 100, -120, 0);
        EXPECT_EQ(scroller->GetScrollPosition().y > 0, c.bars);
        view.Detach();
        view.DeleteOwnedChildren();
    }
}

// A scrolling window inside another (a hosted plug-in's parameter table in a scrolling panel):
// a wheel turn the inner one cannot use (its content fits, or it is at its end) scrolls the
// outer one, upright and sideways; a content measure sets the outer range (its bars go when
// the measured content fits).
TEST(ScrollingNested, TheWheelGoesOnToTheOuterWindowAndAMeasureSetsTheRange) {
    std::vector<std::string> log;
    HeadlessScreen screen;
    Window host;
    CTessaLoomViewVST view;
    host.CreateTopLevel(screen, RECT{0, 0, 400, 300}, WS_VISIBLE);
    view.SetRect(RECT{0, 0, 400, 300});
    auto* outer = new ScrollDecorator(0);
    view.AddOwnedChild(outer);
    auto* plane = new Plane;
    outer->AddChild(plane);
    plane->AddOwnedChild(new Block(RECT{0, 0, 900, 1000}, platform::gfx::RGB(255, 255, 255), false, &log));
    auto* inner = new ScrollDecorator(3);
    plane->AddOwnedChild(inner);
    inner->BringToFront();
    auto* piece = new OnePiece(RECT{0, 0, 100, 100}, platform::gfx::RGB(0, 255, 0), false, &log);
    inner->AddOwnedChild(piece);
    piece->CalcLayout(20000, 20000);
    view.SetParentWindow(&host);
    view.Attach();
    outer->SetRect(RECT{0, 0, 400, 300});
    inner->SetRect(RECT{10, 10, 210, 160});
    screen.Update();
    ASSERT_FALSE(inner->VerticalBarOn());
    ASSERT_TRUE(outer->VerticalBarOn());
    ASSERT_EQ(screen.WindowFromPoint(POINT{50, 50}), static_cast<Window*>(inner));
    screen.WheelEvent(50, 50, -120, 0);
    EXPECT_EQ(outer->GetScrollPosition().y, 120);
    screen.WheelEvent(300, 200, 120, 0, true);  // sideways, right; over the outer window itself
    EXPECT_EQ(outer->GetScrollPosition().x, 120);
    screen.WheelEvent(300, 200, -60, 0, true);
    EXPECT_EQ(outer->GetScrollPosition().x, 60);
    // Measured content that fits: no bars, and the wheel does nothing.
    outer->SetScrollPosition(0, 0);
    outer->SetContentMeasure([] { return SIZE{380, 250}; });
    outer->UpdateScrollBars();
    EXPECT_FALSE(outer->VerticalBarOn());
    EXPECT_FALSE(outer->HorizontalBarOn());
    screen.WheelEvent(300, 250, -120, 0);
    EXPECT_EQ(outer->GetScrollPosition().y, 0);
    view.Detach();
    view.DeleteOwnedChildren();
}
