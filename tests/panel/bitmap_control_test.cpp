// The bitmap control (CMyBmpCtrl) and its enum-list mapper: draw offsets of each image type,
// mouse and key input, and the mapper's four modes.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "document/values/generic_parameter.h"
#include "panel/CAnimBitmap.h"
#include "panel/CMyBmpCtrl.h"
#include "panel/control_mapper_bmc_enum.h"
#include "platform/window/WindowTypes.h"

namespace {

// An enum parameter that keeps its value text.
class EnumParameter : public generic_parameter {
public:
    EnumParameter(std::u16string list, std::u16string value)
        : list_(std::move(list)), value_(std::move(value)) {}
    std::u16string ExtraText1() override { return {}; }
    bool ExtraBool1() override { return false; }
    bool ExtraBool2() override { return false; }
    bool IsEditable() override { return true; }
    std::u16string GetValueText() override { return value_; }
    void SetValueFromText(const std::u16string& text) override {
        value_ = text;
        NotifyValueChanged();
    }
    std::u16string GetName() override { return u"p"; }
    void SetName(const std::u16string&) override {}
    int32_t GetDatatype() override { return 0; }
    std::u16string GetEnumListText() override { return list_; }
    std::u16string GetHint() override { return u"the hint"; }
    std::u16string ExtraText2() override { return {}; }
    bool ExtraBool3() override { return false; }

private:
    std::u16string list_;
    std::u16string value_;
};

class Group : public CPaintObject {
public:
    Group() : CPaintObject(nullptr) {}
    ~Group() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }

private:
    std::list<CVisualOb*> children_;
};

// An image of `frames` frames of w x h (opaque grey), with its description.
CAnimBitmap* make_image(int type, int response, int w, int h, int frames) {
    auto* image = new CAnimBitmap(u"test", CSkinBitmap::kColour);
    DecodedPixels px;
    px.colour.assign(static_cast<size_t>(w) * h * frames, 0x00808080u);
    image->SetPixels(w, h * frames, std::move(px));
    image->type = type;
    image->mouse_response = response;
    image->frame_width = w;
    image->frame_height = h;
    image->last_frame = frames - 1;
    return image;
}

// A control on `image` (a new one: the control holds its only reference), attached under a group.
struct Fixture {
    Fixture(CAnimBitmap* image, control_mapper_bmc* mapper = nullptr) {
        ctrl = new CMyBmpCtrl(u"test", mapper);
        ctrl->SetImage(image);
        auto [w, h] = image->GetCellSize();
        ctrl->SetRect(RECT{0, 0, w, h});
        group.AddOwnedChild(ctrl);
        ctrl->Attach();
    }
    Group group;
    CMyBmpCtrl* ctrl;
};

}  // namespace

TEST(BitmapControl, DrawOffsetOfEachImageType) {
    struct Case {
        const char* name;
        int type, response, frames, frame_height;
        int range_start, range_end, segments;
        float value;
        int offset;
    };
    const Case cases[] = {
        // A knob of 64 frames (last 63): frame (p * 63 + 50) / 100.
        {"knob at 50", CAnimBitmap::kKnob, 0, 64, 10, 0, 0, 5, 50.0f, 32 * 10},
        {"knob at 0.4", CAnimBitmap::kKnob, 0, 64, 10, 0, 0, 5, 0.4f, 0},
        {"knob at 99.6", CAnimBitmap::kKnob, 0, 64, 10, 0, 0, 5, 99.6f, 63 * 10},
        // Sliders: the handle's offset along a track of range 5..105.
        {"horizontal slider at 50", CAnimBitmap::kSlider, 1, 1, 20, 5, 105, 5, 50.0f, 55},
        {"horizontal slider at 0", CAnimBitmap::kSlider, 1, 1, 20, 5, 105, 5, 0.0f, 5},
        {"vertical slider at 0", CAnimBitmap::kSlider, 0, 1, 120, 5, 105, 5, 0.0f, 105},
        {"vertical slider at 100", CAnimBitmap::kSlider, 0, 1, 120, 5, 105, 5, 100.0f, 5},
        // A bar graph of segment 3 5 and 5 segments: (6 * 0.5 -> 3) * 5 + 3 - 1 lit pixels.
        {"bar graph at 50", CAnimBitmap::kBarGraph, -1, 2, 40, 3, 5, 5, 50.0f, 17},
        {"button", CAnimBitmap::kButton, 2, 2, 10, 0, 0, 5, 100.0f, 0},
    };
    for (const Case& c : cases) {
        CAnimBitmap* image = make_image(c.type, c.response, 20, c.frame_height, c.frames);
        image->range_start = c.range_start;
        image->range_end = c.range_end;
        image->segment_count = c.segments;
        Fixture f(image);
        f.ctrl->SetValue(c.value);
        EXPECT_EQ(f.ctrl->GetDrawOffset(), c.offset) << c.name;
    }
}

TEST(BitmapControl, RotaryKnobStepsThroughItsPositionsOverAFullTurn) {
    // 128 frames, 4 positions, start 0.1, sweep 0.5: the second item (position 1/3) is
    // u = 0.1 + 0.5 / 3, frame 128 * u + 0.5 -> 34.
    EnumParameter parameter(u"a,b,c,d", u"1");
    auto* mapper = new control_mapper_bmc_enum(&parameter, control_mapper_bmc_enum::kModeRotary, u"");
    auto* ctrl = new CMyBmpCtrl(u"test", mapper);
    ctrl->SetRotary(4, 0.1f, 0.5f);
    CAnimBitmap* image = make_image(CAnimBitmap::kKnob, 3, 10, 10, 128);
    ctrl->SetImage(image);
    Group group;
    group.AddOwnedChild(ctrl);
    ctrl->Attach();
    EXPECT_EQ(ctrl->GetDrawOffset(), 34 * 10);
    // The parameter's change comes back through the mapper.
    parameter.SetValueFromText(u"3");  // position 1: u = 0.6 -> frame 77
    EXPECT_EQ(ctrl->GetDrawOffset(), 77 * 10);
}

TEST(BitmapControl, ClickButtonSpringsBackUnlessInToggleMode) {
    using platform::window::MK_LBUTTON;
    for (bool toggle : {false, true}) {
        Fixture f(make_image(CAnimBitmap::kButton, 2, 20, 10, 2));
        f.ctrl->SetToggleMode(toggle);
        f.ctrl->DoLButtonDown(MK_LBUTTON, 5, 5);
        EXPECT_EQ(f.ctrl->GetValue(), 100.0f) << toggle;
        f.ctrl->DoLButtonUp(0, 5, 5);
        EXPECT_EQ(f.ctrl->GetValue(), toggle ? 100.0f : 0.0f) << toggle;
        f.ctrl->DoLButtonDown(MK_LBUTTON, 5, 5);
        f.ctrl->DoLButtonUp(0, 5, 5);
        EXPECT_EQ(f.ctrl->GetValue(), 0.0f) << toggle;
    }
}

TEST(BitmapControl, DragsAndArrowKeysMoveTheValue) {
    using namespace platform::window;
    struct Case {
        const char* name;
        int response;
        int dx, dy;
        std::uint32_t flags;
        float change;
    };
    const Case cases[] = {
        {"horizontal, 10 px right", 1, 10, 0, MK_LBUTTON, 5.0f},
        {"horizontal with Ctrl", 1, 10, 0, MK_LBUTTON | MK_CONTROL, 1.0f},
        {"vertical, 10 px up", 0, 0, -10, MK_LBUTTON, 5.0f},
        {"vertical, sideways ignored", 0, 10, 0, MK_LBUTTON, 0.0f},
    };
    for (const Case& c : cases) {
        Fixture f(make_image(CAnimBitmap::kKnob, c.response, 20, 20, 31));
        f.ctrl->SetValue(50.0f);
        f.ctrl->DoLButtonDown(MK_LBUTTON, 10, 10);
        f.ctrl->DoMouseMove(c.flags, 10 + c.dx, 10 + c.dy);
        EXPECT_NEAR(f.ctrl->GetValue(), 50.0f + c.change, 1e-4) << c.name;
        f.ctrl->DoLButtonUp(0, 10 + c.dx, 10 + c.dy);
        // Without the capture a move changes nothing.
        f.ctrl->DoMouseMove(c.flags, 40, 40);
        EXPECT_NEAR(f.ctrl->GetValue(), 50.0f + c.change, 1e-4) << c.name;
    }
    Fixture f(make_image(CAnimBitmap::kKnob, 0, 20, 20, 31));
    f.ctrl->SetValue(100.0f);
    f.ctrl->DoKeyDown(VK_UP, 1, 0);
    EXPECT_EQ(f.ctrl->GetValue(), 100.0f);  // held at the top
    f.ctrl->DoKeyDown(VK_LEFT, 1, 0);
    EXPECT_EQ(f.ctrl->GetValue(), 99.0f);
}

// Rotary knobs (a 40 x 40 knob, centre 20,20): the value follows the turn around the centre,
// 20 per radian at the rim and less nearer the centre, clockwise up; a move across the left
// side (where the angle wraps) turns by the small step it is; the value stops at 0 and 100; a
// drag down the vertical centre line acts as a vertical slider, and a turn after such a drag
// takes over only once the turning has outweighed it for a while.
TEST(BitmapControl, RotaryDragsFollowTheTurnAroundTheCentre) {
    using namespace platform::window;
    struct Case {
        const char* name;
        float start;
        std::vector<POINT> path;  // pressed at the first point, moved through the others
        std::uint32_t flags;
        float value;
    };
    const Case cases[] = {
        {"an eighth of a turn clockwise at the rim", 50.0f, {{40, 20}, {40, 40}}, MK_LBUTTON, 65.7080f},
        {"an eighth of a turn anticlockwise", 50.0f, {{40, 20}, {40, 0}}, MK_LBUTTON, 34.2920f},
        {"half way in an eighth counts half", 50.0f, {{30, 20}, {30, 30}}, MK_LBUTTON, 57.8540f},
        {"up the left side, across the wrap", 50.0f, {{0, 22}, {0, 18}}, MK_LBUTTON, 52.1927f},
        {"down the left side, across the wrap", 50.0f, {{0, 18}, {0, 22}}, MK_LBUTTON, 47.8073f},
        {"a full turn clockwise",
         0.0f,
         {{40, 20}, {40, 40}, {20, 40}, {0, 40}, {0, 20}, {0, 0}, {20, 0}, {40, 0}, {40, 20}},
         MK_LBUTTON,
         94.2478f},
        {"clockwise stops at 100", 95.0f, {{40, 20}, {40, 40}}, MK_LBUTTON, 100.0f},
        {"anticlockwise stops at 0", 5.0f, {{40, 20}, {40, 0}}, MK_LBUTTON, 0.0f},
        {"down the centre line", 50.0f, {{20, 30}, {20, 35}}, MK_LBUTTON, 45.0f},
        {"down the centre line with Ctrl", 50.0f, {{20, 30}, {20, 35}}, MK_LBUTTON | MK_CONTROL, 49.5f},
        {"a turn after a vertical drag",
         50.0f,
         {{20, 25}, {20, 30}, {20, 35}, {30, 35}, {40, 35}},
         MK_LBUTTON,
         34.0624f},
    };
    for (const Case& c : cases) {
        Fixture f(make_image(CAnimBitmap::kKnob, 3, 40, 40, 64));
        f.ctrl->SetValue(c.start);
        f.ctrl->DoLButtonDown(MK_LBUTTON, c.path[0].x, c.path[0].y);
        for (std::size_t i = 1; i < c.path.size(); ++i)
            f.ctrl->DoMouseMove(c.flags, c.path[i].x, c.path[i].y);
        f.ctrl->DoLButtonUp(0, c.path.back().x, c.path.back().y);
        EXPECT_NEAR(f.ctrl->GetValue(), c.value, 1e-3) << c.name;
    }
}

TEST(BitmapControl, EnumMapperStepsWrapAndSelectMatchesOneItem) {
    struct Case {
        const char* name;
        int mode;
        std::u16string match;
        std::u16string from;
        std::u16string to;
    };
    const Case cases[] = {
        {"back from the first wraps to the last", control_mapper_bmc_enum::kModeStepBack, u"", u"1", u"9"},
        {"forward from the last wraps to the first", control_mapper_bmc_enum::kModeStepForward, u"", u"9",
         u"1"},
        {"back from the middle", control_mapper_bmc_enum::kModeStepBack, u"", u"5", u"1"},
        {"forward from the first", control_mapper_bmc_enum::kModeStepForward, u"", u"1", u"5"},
        {"forward from a value in no item", control_mapper_bmc_enum::kModeStepForward, u"", u"7", u"1"},
        {"back from a value in no item", control_mapper_bmc_enum::kModeStepBack, u"", u"7", u"9"},
        {"select sets its item", control_mapper_bmc_enum::kModeSelect, u"5", u"1", u"5"},
    };
    for (const Case& c : cases) {
        EnumParameter parameter(u"a=1,b=5,c=9", c.from);
        control_mapper_bmc_enum mapper(&parameter, c.mode, c.match);
        mapper.SetNormalized(1.0f);
        EXPECT_EQ(parameter.GetValueText(), c.to) << c.name;
        mapper.SetNormalized(0.0f);  // a release changes nothing
        EXPECT_EQ(parameter.GetValueText(), c.to) << c.name;
    }
    EnumParameter parameter(u"a=1,b=5,c=9", u"5");
    control_mapper_bmc_enum select(&parameter, control_mapper_bmc_enum::kModeSelect, u"5");
    EXPECT_EQ(select.GetNormalized(), 1.0f);
    parameter.SetValueFromText(u"9");
    EXPECT_EQ(select.GetNormalized(), 0.0f);
    control_mapper_bmc_enum rotary(&parameter, control_mapper_bmc_enum::kModeRotary, u"");
    EXPECT_EQ(rotary.GetNormalized(), 1.0f);
    EXPECT_EQ(rotary.GetToolTipText(), u"the hint");
}

TEST(BitmapControl, WithoutAnImageItMeasures20AndDoesNotAttach) {
    Group group;
    auto* ctrl = new CMyBmpCtrl(u"no such image", nullptr);
    group.AddOwnedChild(ctrl);
    EXPECT_EQ(ctrl->CalcLayout(500, 500), (SIZE{20, 20}));
    ctrl->Attach();
    EXPECT_FALSE(ctrl->TestFlag(VF_ATTACHED));
    ctrl->DoLButtonDown(platform::window::MK_LBUTTON, 5, 5);
    EXPECT_EQ(group.GetCapturedVisual(), nullptr);
}
