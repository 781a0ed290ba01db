// The image GUI modules: "Image2" (CMyBmpCtrl3), "ImageJoystick" and "ImageTinted", driven
// through their GUI pins as a project's lines drive them.

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "document/values/variable.h"
#include "panel/CAnimBitmap.h"
#include "panel/CMyBmpCtrl3.h"
#include "panel/CMyBmpCtrl3Joystick.h"
#include "panel/CMyBmpCtrl3Tinted.h"
#include "panel/IContextMenuBuilder.h"
#include "platform/File.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/PngWriter.h"
#include "platform/window/WindowTypes.h"
#include "support/TempDir.h"

using platform::window::MK_CONTROL;
using platform::window::MK_LBUTTON;

namespace {

class Group : public CPaintObject {
public:
    Group() : CPaintObject(nullptr) {}
    ~Group() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }

private:
    std::list<CVisualOb*> children_;
};

// A variable upstream of an input pin that records every value set on it.
template <typename T>
class Upstream : public variable<T, MetaData_none> {
public:
    void SetValue(const T& value, generic_control* source) override {
        seen.push_back(value);
        variable<T, MetaData_none>::SetValue(value, source);
    }
    std::vector<T> seen;
};

CAnimBitmap* make_image(int type, int response, int w, int h, int frames, int kind = CSkinBitmap::kColour) {
    auto* image = new CAnimBitmap(u"test", kind);
    DecodedPixels px;
    if (kind == CSkinBitmap::kColour)
        px.colour.assign(static_cast<size_t>(w) * h * frames, 0x00808080u);
    else
        px.mask.assign(static_cast<size_t>(w) * h * frames + 4, 255);
    image->SetPixels(w, h * frames, std::move(px));
    image->type = type;
    image->mouse_response = response;
    image->frame_width = w;
    image->frame_height = h;
    image->last_frame = frames - 1;
    return image;
}

// Puts `ctrl` under a group with `image` (a new one: the control holds its only reference) and attaches it.
template <class C>
C* place(Group& group, C* ctrl, CAnimBitmap* image) {
    if (image != nullptr) {
        ctrl->SetImage(image);
    }
    group.AddOwnedChild(ctrl);
    ctrl->Attach();
    return ctrl;
}

class MenuRecorder : public IContextMenuBuilder {
public:
    bool Show(int, int, platform::window::Window*) override { return false; }
    void AddItem(CVisualOb*, int id, std::u16string text, int group, int) override {
        items.push_back({id, text, group});
    }
    void AddItemFixedId(CVisualOb*, int id, std::u16string text, int group, int) override {
        items.push_back({id, text, group});
    }
    void AddSubmenu(std::shared_ptr<platform::window::PopupMenu>, std::u16string, int) override {}
    struct Item {
        int id;
        std::u16string text;
        int group;
    };
    std::vector<Item> items;
};

}  // namespace

TEST(ImageModules, KnobFrameFollowsTheAnimationPositionPin) {
    // 31 frames (last 30): frame floor(30 x + 0.5).
    const std::pair<float, int> cases[] = {{0.5f, 15}, {0.49f, 15}, {0.48f, 14},
                                           {1.0f, 30}, {-2.0f, 0},  {7.0f, 30}};
    Upstream<float> upstream;
    Group group;
    auto* ctrl = place(group, new CMyBmpCtrl3(), make_image(CAnimBitmap::kKnob, 0, 20, 20, 31));
    ctrl->PositionPin().Attach(&upstream);
    for (auto [x, frame] : cases) {
        upstream.SetValueFromOwner(x);
        EXPECT_EQ(ctrl->GetDrawOffset(), frame * 20) << x;
    }
    EXPECT_EQ(ctrl->FrameCountOutPin().GetValue(), 31);
}

TEST(ImageModules, ClickStepAndDragWriteThePositionPin) {
    {
        // A click button: 1 on press, 0 on release, "Mouse Down" true between; in toggle mode
        // each press flips it.
        for (bool toggle : {false, true}) {
            Group group;
            auto* ctrl = place(group, new CMyBmpCtrl3(), make_image(CAnimBitmap::kButton, 2, 20, 10, 2));
            ctrl->SetToggleMode(toggle);
            ctrl->DoLButtonDown(MK_LBUTTON, 3, 3);
            EXPECT_EQ(ctrl->PositionPin().GetValue(), 1.0f) << toggle;
            EXPECT_TRUE(ctrl->MouseDownOutPin().GetValue()) << toggle;
            ctrl->DoLButtonUp(0, 3, 3);
            EXPECT_EQ(ctrl->PositionPin().GetValue(), toggle ? 1.0f : 0.0f) << toggle;
            EXPECT_FALSE(ctrl->MouseDownOutPin().GetValue()) << toggle;
            ctrl->DoLButtonDown(MK_LBUTTON, 3, 3);
            ctrl->DoLButtonUp(0, 3, 3);
            EXPECT_EQ(ctrl->PositionPin().GetValue(), 0.0f) << toggle;
        }
    }
    {
        // A step image of 4 frames: 0 -> 1/3 -> 2/3 -> 1 -> 0.
        Group group;
        auto* ctrl = place(group, new CMyBmpCtrl3(), make_image(CAnimBitmap::kKnob, 4, 20, 20, 4));
        for (float expected : {1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 0.0f}) {
            ctrl->DoLButtonDown(MK_LBUTTON, 3, 3);
            ctrl->DoLButtonUp(0, 3, 3);
            EXPECT_FLOAT_EQ(ctrl->PositionPin().GetValue(), expected);
        }
    }
    {
        // 10 pixels up on a vertical knob: +0.05; with Ctrl +0.01. Arrow keys: 0.01.
        struct Case {
            std::uint32_t flags;
            float change;
        };
        for (Case c : {Case{MK_LBUTTON, 0.05f}, Case{MK_LBUTTON | MK_CONTROL, 0.01f}}) {
            Group group;
            auto* ctrl = place(group, new CMyBmpCtrl3(), make_image(CAnimBitmap::kKnob, 0, 20, 20, 31));
            ctrl->DoLButtonDown(MK_LBUTTON, 10, 10);
            ctrl->DoMouseMove(c.flags, 10, 0);
            EXPECT_NEAR(ctrl->PositionPin().GetValue(), c.change, 1e-5);
            ctrl->DoLButtonUp(0, 10, 0);
            ctrl->DoKeyDown(platform::window::VK_UP, 1, 0);
            EXPECT_NEAR(ctrl->PositionPin().GetValue(), c.change + 0.01f, 1e-5);
        }
    }
}

// A rotary "Image2" knob (40 x 40, centre 20,20): the position follows the turn around the
// centre (0.2 per radian at the rim), a move across the left side turns by its small step, the
// position stops at 0 and 1, a drag down the centre line acts as a vertical slider, and Ctrl
// makes every move ten times finer.
TEST(ImageModules, RotaryDragsFollowTheTurnAroundTheCentre) {
    using namespace platform::window;
    struct Case {
        const char* name;
        float start;
        std::vector<POINT> path;  // pressed at the first point, moved through the others
        std::uint32_t flags;
        float position;
    };
    const Case cases[] = {
        {"an eighth of a turn clockwise at the rim", 0.5f, {{40, 20}, {40, 40}}, MK_LBUTTON, 0.657080f},
        {"an eighth of a turn anticlockwise", 0.5f, {{40, 20}, {40, 0}}, MK_LBUTTON, 0.342920f},
        {"up the left side, across the wrap", 0.5f, {{0, 22}, {0, 18}}, MK_LBUTTON, 0.521927f},
        {"down the left side, across the wrap", 0.5f, {{0, 18}, {0, 22}}, MK_LBUTTON, 0.478073f},
        {"clockwise stops at 1", 0.95f, {{40, 20}, {40, 40}}, MK_LBUTTON, 1.0f},
        {"anticlockwise stops at 0", 0.05f, {{40, 20}, {40, 0}}, MK_LBUTTON, 0.0f},
        {"down the centre line", 0.5f, {{20, 30}, {20, 35}}, MK_LBUTTON, 0.45f},
        {"a turn with Ctrl", 0.5f, {{40, 20}, {40, 40}}, MK_LBUTTON | MK_CONTROL, 0.515708f},
        {"a turn after a vertical drag",
         0.5f,
         {{20, 25}, {20, 30}, {20, 35}, {30, 35}, {40, 35}},
         MK_LBUTTON,
         0.340624f},
    };
    for (const Case& c : cases) {
        Group group;
        auto* ctrl = place(group, new CMyBmpCtrl3(), make_image(CAnimBitmap::kKnob, 3, 40, 40, 64));
        ctrl->SetRect(RECT{0, 0, 40, 40});
        ctrl->SetPosition(c.start);
        ctrl->DoLButtonDown(MK_LBUTTON, c.path[0].x, c.path[0].y);
        for (std::size_t i = 1; i < c.path.size(); ++i) ctrl->DoMouseMove(c.flags, c.path[i].x, c.path[i].y);
        ctrl->DoLButtonUp(0, c.path.back().x, c.path.back().y);
        EXPECT_NEAR(ctrl->GetPosition(), c.position, 1e-5) << c.name;
    }
}

TEST(ImageModules, MenuItemsBecomeEntriesAndAChoicePulsesTheSelectionPin) {
    Upstream<int32_t> selection;
    Group group;
    auto* ctrl = place(group, new CMyBmpCtrl3(), make_image(CAnimBitmap::kKnob, 0, 20, 20, 31));
    ctrl->MenuSelectionPin().Attach(&selection);
    ctrl->MenuItemsPin().SetValue(u"Low=0,Mid=5,High=9");
    MenuRecorder menu;
    ctrl->AddContextMenuItems(&menu, 0, 0);
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[1].id, CMyBmpCtrl3::kFirstMenuCommand + 5);
    EXPECT_EQ(menu.items[1].text, u"Mid");
    EXPECT_EQ(menu.items[1].group, 101);
    ctrl->OnContextMenuCommand(menu.items[1].id, 0, 0);
    EXPECT_EQ(selection.seen, (std::vector<int32_t>{5, 0}));
}

TEST(ImageModules, TintFromHueSaturationAndBrightness) {
    struct Case {
        const char* name;
        float hue, saturation, brightness;
        platform::gfx::COLORREF tint;
    };
    const Case cases[] = {
        {"pure red", 0.0f, 1.0f, 1.0f, 0x0000FFu},
        {"grey at half brightness", 0.3f, 0.0f, 0.5f, platform::gfx::RGB(186, 186, 186)},
        {"blue", 4.0f / 6.0f, 1.0f, 1.0f, 0xFF0000u},
        {"black", 0.5f, 1.0f, 0.0f, 0u},
    };
    for (const Case& c : cases) {
        Upstream<float> hue, saturation, brightness;
        Group group;
        auto* ctrl = place(group, new CMyBmpCtrl3Tinted(),
                           make_image(CAnimBitmap::kKnob, 0, 20, 20, 2, CSkinBitmap::kMask));
        ctrl->HueInPin().Attach(&hue);
        ctrl->SaturationInPin().Attach(&saturation);
        ctrl->BrightnessInPin().Attach(&brightness);
        hue.SetValueFromOwner(c.hue);
        saturation.SetValueFromOwner(c.saturation);
        brightness.SetValueFromOwner(c.brightness);
        EXPECT_EQ(ctrl->GetTint(), c.tint) << c.name;
        // The mask is painted in the tint.
        platform::gfx::Canvas dc(20, 20);
        ctrl->Draw(dc);
        EXPECT_EQ(dc.GetPixel(10, 10), c.tint) << c.name;
        group.DeleteOwnedChildren();  // before the upstream variables go
    }
}

TEST(ImageModules, JoystickMovesItsImageInsideTheControl) {
    struct Case {
        float x, y;
        POINT origin;
    };
    // A 60 x 60 control, a 20 x 20 image: X 1, Y 1 is the top right corner.
    const Case cases[] = {{1.0f, 1.0f, {40, 0}}, {0.0f, 0.0f, {0, 40}}, {0.5f, 0.25f, {20, 30}}};
    for (const Case& c : cases) {
        Upstream<float> x, y;
        Group group;
        auto* ctrl = new CMyBmpCtrl3Joystick();
        place(group, ctrl, make_image(CAnimBitmap::kKnob, 0, 20, 20, 1));
        ctrl->SetRect(RECT{0, 0, 60, 60});
        ctrl->PositionXPin().Attach(&x);
        ctrl->PositionYPin().Attach(&y);
        x.SetValueFromOwner(c.x);
        y.SetValueFromOwner(c.y);
        EXPECT_EQ(ctrl->GetFrameOrigin(), c.origin) << c.x << "," << c.y;
        group.DeleteOwnedChildren();
    }
    // A drag of 10 pixels right and 10 up moves both by 0.05.
    Upstream<float> x, y;
    Group group;
    auto* ctrl = new CMyBmpCtrl3Joystick();
    place(group, ctrl, make_image(CAnimBitmap::kKnob, 0, 20, 20, 1));
    ctrl->PositionXPin().Attach(&x);
    ctrl->PositionYPin().Attach(&y);
    ctrl->DoLButtonDown(MK_LBUTTON, 10, 10);
    ctrl->DoMouseMove(MK_LBUTTON, 20, 0);
    EXPECT_NEAR(x.GetValue(), 0.05f, 1e-6);
    EXPECT_NEAR(y.GetValue(), 0.05f, 1e-6);
    ctrl->DoLButtonUp(0, 20, 0);
    group.DeleteOwnedChildren();
}

TEST(ImageModules, EmptyFileNameGivesTheGreyOutline) {
    Group group;
    auto* ctrl = new CMyBmpCtrl3();
    ctrl->FileNamePin().SetValue(u"");
    ctrl->SetRect(RECT{0, 0, 50, 50});
    place(group, ctrl, static_cast<CAnimBitmap*>(nullptr));
    EXPECT_EQ(ctrl->GetRect(), (RECT{0, 0, 20, 20}));
    EXPECT_EQ(ctrl->FrameCountOutPin().GetValue(), 0);
    EXPECT_FALSE(ctrl->WantsMouse());
    platform::gfx::Canvas dc(20, 20);
    ctrl->Draw(dc);
    for (POINT p : {POINT{0, 0}, POINT{19, 0}, POINT{19, 19}, POINT{0, 19}})
        EXPECT_EQ(dc.GetPixel(p.x, p.y), CMyBmpCtrl3::kOutlineColour) << p.x << "," << p.y;
    EXPECT_EQ(dc.GetPixel(10, 10), 0u);
}

// Every number of an image's description comes from a skin's ".txt" or a project: each is held
// to what the image can show, and no position of a control on it computes an offset beyond
// the int range ("segment_count 2147483647" on a bar graph overflowed segment_count + 1) or
// draws outside the image. A description of the default skin's kind keeps its numbers.
TEST(ImageModules, HostileDescriptionsAreHeldToWhatTheImageCanShow) {
    constexpr int kW = 10, kH = 120, kSide = 120;
    const std::string dir = tl_test::ProcessTempDir() + "hostile-descriptions/";
    platform::make_directories(dir);
    const std::vector<std::uint32_t> px(static_cast<std::size_t>(kW) * kH, 0x808080);
    ASSERT_TRUE(platform::gfx::WritePngFile(dir + "strip.png", px.data(), kW, kH, kW));
    struct Case {
        const char* text;
        int segment_count, range_start, range_end;  // -1: only held, not known
        int offset_at_one;                           // the draw offset at position 1 (INT32_MIN: only held)
    };
    const int any = INT32_MIN;
    const Case cases[] = {
        // As the default skin's bar graph: unchanged, 14 segments of 4 from 3.
        {"type bargraph\nframe_size 10 60\nsegment 3 4\nsegment_count 13\n", 13, 3, 4, 58},
        {"type bargraph\nframe_size 10 60\nsegment_count 2147483647\n", kSide, 0, 50, any},
        {"type bargraph\nsegment_count 99999999999999999999\nsegment 2147483647 2147483647\n", kSide, kSide, kSide, any},
        {"type bargraph\nsegment_count -2147483648\nsegment -2147483648 -2147483648\n", 0, -kSide, -kSide, any},
        {"type slider\nhandle_range -2147483648 2147483647\nhandle_rect -2147483648 -2147483648 2147483647 "
         "2147483647\nmouse_response horizontal\n",
         -1, -kSide, kSide, kSide},
        {"type slider\nhandle_range 2147483647 -2147483648\nmouse_response vertical\n", -1, kSide, -kSide, kSide},
        {"type knob\nframe_size 2147483647 1\npadding 4294967295 4294967295 -1 2147483647\n", -1, 0, 50, any},
        {"type knob\nframe_size 10 1\n", -1, 0, 50, 119},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string description = c.text;
        ASSERT_TRUE(platform::write_file(
            dir + "strip.txt", std::span(reinterpret_cast<const std::uint8_t*>(description.data()), description.size())));
        auto* image = new CAnimBitmap(u"strip", CSkinBitmap::kColour);
        ASSERT_FALSE(image->LoadWithDescription(dir + "strip.png"));
        if (c.segment_count >= 0) {
            EXPECT_EQ(image->segment_count, c.segment_count);
        }
        EXPECT_EQ(image->GetRange(), std::make_pair(c.range_start, c.range_end));
        EXPECT_GE(image->segment_count, 0);
        EXPECT_LE(image->segment_count, kSide);
        const RECT& hr = image->handle_rect;
        EXPECT_TRUE(hr.left >= 0 && hr.right <= kW && hr.top >= 0 && hr.bottom <= kH);
        EXPECT_LE(image->GetCellSize().first, 3 * kW);
        EXPECT_LE(image->GetCellSize().second, 3 * kH);
        const int frames = image->frame_height > 0 ? kH / image->frame_height : 1;
        EXPECT_LT(image->last_frame, frames);

        Upstream<float> upstream;
        Group group;
        auto* ctrl = place(group, new CMyBmpCtrl3(), image);
        ctrl->PositionPin().Attach(&upstream);
        EXPECT_LE(ctrl->FrameCountOutPin().GetValue(), frames);
        for (float x : {0.0f, 0.25f, 0.5f, 1.0f}) {
            upstream.SetValueFromOwner(x);
            // At most (segments + 1) x segment height + start: no wrap past the int range.
            EXPECT_LE(std::abs(ctrl->GetDrawOffset()), (kSide + 2) * kSide) << x;
            platform::gfx::Canvas dc(3 * kW, 3 * kH);
            ctrl->Draw(dc);  // the sanitizer build checks the blends
        }
        if (c.offset_at_one != any) {
            EXPECT_EQ(ctrl->GetDrawOffset(), c.offset_at_one);
        }
        group.DeleteOwnedChildren();
    }
}
