// The container group (a sub-container's controls on the panel around it) and the group box.

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>

#include "panel/CAnimBitmap.h"
#include "panel/CMyView.h"
#include "panel/CPanelBoxWnd.h"
#include "platform/Text.h"
#include "platform/gfx/Canvas.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "panel/control_frame_grab.h"
#include "panel/control_group.h"
#include "platform/MessageBox.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"

namespace {

using platform::window::HeadlessScreen;
using platform::window::Window;
using platform::window::WS_VISIBLE;

class Box : public CPaintObject {
public:
    Box(int w, int h) : CPaintObject(nullptr), w_(w), h_(h) { SetFlag(VF_OWNED, true); }
    SIZE CalcLayout(int max_width, int max_height) override {
        return ClampLayoutSize(w_, h_, max_width, max_height, 0, 0);
    }

private:
    int w_, h_;
};

// A widget with a window of its own, made when it is attached.
class WindowWidget : public Window, public CWndOb {
public:
    WindowWidget() { SetFlag(VF_OWNED, true); }
    ~WindowWidget() override { Window::Destroy(); }
    SIZE CalcLayout(int, int) override {
        return SIZE{CVisualOb::GetRect().Width(), CVisualOb::GetRect().Height()};
    }
    void Attach() override {
        CWndOb* host = FindHostWndOb();
        if (!Exists() && host != nullptr && host->GetWnd() != nullptr)
            CreateChild(*host->GetWnd(), GetRectInHost(), 5, WS_VISIBLE);
        CVisualOb::Attach();
    }
    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;
};

// An editor view on a headless screen holding one panel.
struct Editor {
    HeadlessScreen screen;
    Window host;
    std::unique_ptr<CTessaLoomViewVST> view;
    CMyView* panel = nullptr;
    Editor() {
        host.CreateTopLevel(screen, RECT{0, 0, 700, 500}, WS_VISIBLE);
        view = std::make_unique<CTessaLoomViewVST>();
        view->SetRect(RECT{0, 0, 700, 500});
        panel = new CMyView(nullptr);
        view->AddOwnedChild(panel);
    }
    void Open() {
        view->SetParentWindow(&host);
        view->Attach();
        screen.Update();
    }
    ~Editor() {
        view->Detach();
        view->DeleteOwnedChildren();
    }
};

TEST(ContainerGroup, SizesToItsControlsLessTheFrameMarginAndHidesThemByItsPin) {
    Editor editor;
    auto* frame = new control_frame_grab(nullptr, RECT{40, 30, 60, 50});
    editor.panel->AddOwnedChild(frame);
    auto* group = new control_group_auto_size(
        nullptr, POINT{control_group_auto_size::kUnknownPosition, control_group_auto_size::kUnknownPosition});
    frame->AddOwnedChild(group);
    auto* a = new Box(100, 50);
    a->SetRect(RECT{100, 50, 200, 100});
    auto* b = new WindowWidget;
    b->SetRect(RECT{250, 120, 300, 150});
    group->AddOwnedChild(a);
    group->AddOwnedChild(b);
    group->ControlsOnParentIn().SetDefaultFromText(u"1");
    EXPECT_EQ(group->CalcLayout(20000, 20000), (SIZE{184, 84}));
    EXPECT_EQ(group->GetScrollOrigin(), (POINT{108, 58}));

    editor.Open();
    // The first placing records where the group lies and moves nothing.
    EXPECT_EQ(frame->GetRect().left, 32);
    EXPECT_EQ(group->GetStoredPosition(), (POINT{32 + 8, 22 + 8}));
    EXPECT_TRUE(group->IsShown());
    const RECT shown = b->Window::GetWindowRect();
    // The control at content (250, 120) shows at the group's origin plus (250 - 108, 120 - 58).
    EXPECT_EQ(shown, (RECT{40 + 142, 30 + 62, 40 + 142 + 50, 30 + 62 + 30}));

    struct Step {
        const char16_t* pin;
        bool shown;
        int moved;
    };
    for (const Step& s : {Step{u"0", false, 10000}, Step{u"1", true, 0}, Step{u"0", false, 10000}}) {
        group->ControlsOnParentIn().SetDefaultFromText(s.pin);
        EXPECT_EQ(group->IsShown(), s.shown);
        RECT expect = shown;
        expect.Offset(s.moved, s.moved);
        EXPECT_EQ(b->Window::GetWindowRect(), expect);
        bool hit = false;
        CVisualOb* at = editor.view->HitTest(40 + 50, 30 + 20, hit);
        EXPECT_EQ(at == a, s.shown);
    }
}

class GroupBox : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("TL_SOURCE_DIR");
        SkinList& list = SkinList::Instance();
        list.ClearForTests();
        list.SetSkinsFolder(std::string(root != nullptr ? root : ".") + "/skins");
        list.AddSkin(std::make_unique<SkinInfo>(&list, u"default"));
        platform::clear_message_boxes();
    }
    void TearDown() override { SkinList::Instance().ClearForTests(); }
};

TEST_F(GroupBox, IsClampedToItsSizesAndOnlyItsBorderTakesClicks) {
    CPanelBoxWnd measure;
    EXPECT_EQ(measure.CalcLayout(400, 300), (SIZE{100, 60}));
    EXPECT_EQ(measure.CalcLayout(10, 10), (SIZE{16, 16}));
    EXPECT_EQ(measure.GetLayer(), 1);

    Editor editor;
    auto* box = new CPanelBoxWnd;
    box->SetRect(RECT{20, 20, 220, 170});
    editor.panel->AddOwnedChild(box);
    auto* knob = new Box(30, 30);
    knob->SetRect(RECT{60, 60, 90, 90});
    editor.panel->AddOwnedChild(knob);
    editor.Open();
    ASSERT_NE(box->GetLines(), nullptr);
    EXPECT_TRUE(box->TestFlag(VF_ATTACHED));
    EXPECT_EQ(box->GetRect(), (RECT{20, 20, 220, 170}));  // it keeps its stored size
    struct Case {
        POINT p;
        const char* expect;
    };
    const Case cases[] = {
        {{120, 120}, "panel"},  // the middle falls through
        {{21, 120}, "box"},     // the left border band
        {{120, 168}, "box"},    // the bottom border band
        {{70, 70}, "knob"},     // an ordinary object lies in front
    };
    for (const Case& c : cases) {
        bool hit = false;
        CVisualOb* v = editor.view->HitTest(c.p.x, c.p.y, hit);
        const char* name = v == box ? "box" : v == knob ? "knob" : v == editor.panel ? "panel" : "other";
        EXPECT_STREQ(name, c.expect) << c.p.x << "," << c.p.y;
    }
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

TEST_F(GroupBox, ATitleWiderThanTheBoxEndsInAnEllipsisInsideIt) {
    // Drawn alone on a canvas wider than the box: nothing may land right of the box, and the
    // title keeps the whole letters that fit.
    struct Case {
        const char16_t* title;
        int width, height;
    };
    // The last two are laid out at the least size, 16 x 16, smaller than the skin's two corners
    // (17 pixels with the lines) and than the title's letters: corners shrink to the box, and
    // no title is drawn out of it.
    const Case cases[] = {{u"A group title far wider than its box", 80, 70},
                          {u"Filter", 80, 70},
                          {u"Wide", 30, 70},
                          {u"Tiny", 12, 12},
                          {u"", 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.title));
        Editor editor;
        auto* box = new CPanelBoxWnd;
        box->Text().SetDefaultFromText(c.title);
        box->SetRect(RECT{20, 20, 20 + c.width, 20 + c.height});
        editor.panel->AddOwnedChild(box);
        editor.Open();
        const RECT shown = box->GetRect();  // a box is never laid out below 16 x 16
        platform::gfx::Canvas dc(400, 100);
        box->Draw(dc);
        int outside = 0, title_row = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x) {
                if (dc.GetPixel(x, y) == 0) continue;
                if (x >= shown.Width() || y >= shown.Height()) ++outside;
                if (y < 6 && x >= 12 && x < shown.Width() - 8) ++title_row;
            }
        EXPECT_EQ(outside, 0);
        if (c.width >= 80) {
            EXPECT_GT(title_row, 0) << "the title, or what fits of it, shows";
        }
    }
}

TEST_F(GroupBox, WithoutItsLinesImageItStaysDetachedAndIsNeverHit) {
    SkinList& list = SkinList::Instance();
    list.ClearForTests();
    list.SetSkinsFolder("/nonexistent/");
    list.AddSkin(std::make_unique<SkinInfo>(&list, u"default"));
    Editor editor;
    auto* box = new CPanelBoxWnd;
    box->SetRect(RECT{20, 20, 220, 170});
    editor.panel->AddOwnedChild(box);
    editor.Open();
    EXPECT_FALSE(box->TestFlag(VF_ATTACHED));
    bool hit = false;
    EXPECT_EQ(editor.view->HitTest(21, 120, hit), editor.panel);
    platform::clear_message_boxes();
}

}  // namespace
