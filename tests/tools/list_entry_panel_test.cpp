// The "List Entry" module's panel object on projects made by the project tool: its list is
// the list of the input its "Choice" output is joined to ("<none>" when joined to nothing),
// stepping wraps at both ends, each appearance shows its widgets (an unknown one none), the
// LEDs ignore the mouse, and the rotary switch's geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "engine/it_enum_list.h"
#include "panel/CMyBmpCtrl.h"
#include "panel/CMyCombobox.h"
#include "panel/Ctl_Combo.h"
#include "panel/control_mapper_bmc_enum.h"
#include "shell/ContainerProjectModel.h"
#include "tests/tools/loaded_project.h"

namespace {

std::string list_project(int appearance, bool joined) {
    std::string lines = joined ? R"([ { "from": "c:Choice", "to": "osc:Waveform" },
                                      { "from": "osc:Audio Out", "to": "io:Left" } ])"
                               : R"([ { "from": "osc:Audio Out", "to": "io:Left" } ])";
    // An appearance past the list's items (as a damaged project may hold) is kept as given.
    return R"({ "settings": { "unchecked_list_values": true }, "main": { "name": "L", "outputs": ["Left"],
      "modules": [ { "id": "c", "type": "List Entry", "name": "Wave",
                     "pins": { "Appearance": ")" +
           std::to_string(appearance) + R"(" } },
                   { "id": "osc", "type": "Oscillator" } ],
      "lines": )" + lines + R"(,
      "parameters": [ { "name": "Wave", "module": "c", "plug": "patchValue", "value": "0", "host": true } ] } })";
}

Ctl_Combo* find_list(tl_test::LoadedProject& project) {
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    for (CUG* m : main->ChildModules())
        if (auto* c = dynamic_cast<Ctl_Combo*>(m)) return c;
    return nullptr;
}

class Holder : public CPaintObject {
public:
    Holder() : CPaintObject(nullptr) {}
    ~Holder() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    std::list<CVisualOb*> children_;
};

void collect(CVisualOb& v, std::vector<CVisualOb*>& out) {
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        out.push_back(it->Current());
        collect(*it->Current(), out);
    }
}

template <class T>
std::vector<T*> widgets_of(CVisualOb& root) {
    std::vector<CVisualOb*> all;
    collect(root, all);
    std::vector<T*> out;
    for (CVisualOb* v : all)
        if (auto* t = dynamic_cast<T*>(v)) out.push_back(t);
    return out;
}

TEST(ListEntryPanel, TheListIsTheJoinedInputsOrNone) {
    {
        tl_test::LoadedProject project(list_project(0, false).c_str());
        Ctl_Combo* c = find_list(project);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetEnumListText(), u"<none>");
    }
    tl_test::LoadedProject project(list_project(0, true).c_str());
    Ctl_Combo* c = find_list(project);
    ASSERT_NE(c, nullptr);
    it_enum_list list(c->GetEnumListText());
    EXPECT_GT(list.Count(), 2);
    EXPECT_NE(c->GetEnumListText(), u"<none>");
    // The value is the patch parameter's, set from text as an integer.
    c->SetValueFromText(u"2");
    EXPECT_EQ(c->GetIntValue(-1), 2);
    EXPECT_EQ(c->GetValueText(), u"2");
}

TEST(ListEntryPanel, StepButtonsWrapAtBothEnds) {
    tl_test::LoadedProject project(list_project(Ctl_Combo::kUpDownSelect, true).c_str());
    Ctl_Combo* c = find_list(project);
    ASSERT_NE(c, nullptr);
    std::vector<int32_t> values;
    it_enum_list list(c->GetEnumListText());
    for (list.First(); !list.IsDone(); list.Next()) values.push_back(list.CurrentItem()->value);
    ASSERT_GE(values.size(), 2u);
    Holder parent;
    c->CreatePanelWidgets(&parent, 0);
    std::vector<CMyBmpCtrl*> arrows = widgets_of<CMyBmpCtrl>(parent);
    ASSERT_EQ(arrows.size(), 2u);  // left (back) at column 0, right (forward) at column 1
    control_mapper* back = arrows[0]->GetMapper();
    control_mapper* forward = arrows[1]->GetMapper();
    struct Case {
        int32_t from;
        control_mapper* press;
        int32_t to;
    } cases[] = {
        {values.back(), forward, values.front()},
        {values.front(), back, values.back()},
        {values.front(), forward, values[1]},
        {values[1], back, values.front()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.from << (k.press == forward ? " forward" : " back"));
        c->SetIntValue(-1, k.from);
        k.press->SetNormalized(1.0f);
        EXPECT_EQ(c->GetIntValue(-1), k.to);
    }
}

TEST(ListEntryPanel, AppearancesMakeTheirWidgets) {
    struct Case {
        int appearance;
        size_t combo_boxes;
        size_t bitmap_buttons_beyond_items;  // besides one per item, or -1: none at all
        bool per_item;
        bool leds_read_only;
    } cases[] = {
        {Ctl_Combo::kComboBox, 1, 0, false, false},
        {Ctl_Combo::kLedStack, 0, 1, true, true},
        {Ctl_Combo::kLabeledLedStack, 0, 1, true, true},
        {Ctl_Combo::kSelector, 0, 1, false, false},
        {Ctl_Combo::kButtonStack, 0, 0, true, false},
        {Ctl_Combo::kRotarySwitch, 0, 1, false, false},
        {Ctl_Combo::kRotaryNoText, 0, 1, false, false},
        {Ctl_Combo::kUpDownSelect, 0, 2, false, false},
        {8, 0, 0, false, false},
        {-1, 0, 0, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.appearance);
        tl_test::LoadedProject project(list_project(k.appearance, true).c_str());
        Ctl_Combo* c = find_list(project);
        ASSERT_NE(c, nullptr);
        const size_t items = static_cast<size_t>(it_enum_list(c->GetEnumListText()).Count());
        Holder parent;
        c->CreatePanelWidgets(&parent, 0);
        ASSERT_EQ(parent.children_.size(), 1u);  // the stack, always
        EXPECT_EQ(widgets_of<CMyCombobox>(parent).size(), k.combo_boxes);
        std::vector<CMyBmpCtrl*> buttons = widgets_of<CMyBmpCtrl>(parent);
        EXPECT_EQ(buttons.size(), k.bitmap_buttons_beyond_items + (k.per_item ? items : 0));
        size_t read_only = 0;
        for (CMyBmpCtrl* b : buttons) read_only += b->TestFlag(CMyBmpCtrl::kReadOnly) ? 1 : 0;
        EXPECT_EQ(read_only, k.leds_read_only ? items : 0u);
    }
}

TEST(ListEntryPanel, RotarySwitchGeometry) {
    struct Case {
        int32_t items;
        double font;
        int32_t rows;
        double radius;
        double row_height;
        double half_height;
        bool two_sides;
    } cases[] = {
        {5, 12, 5, 35, 14, 28, false},  // one column (H = 24 is not above 35); rows spaced 70 / 5
        {8, 12, 4, 35, 17.5, 26.25, true},     // 4 rows a side, the spacing 70 / 4 becomes the row height
        {1, 12, 1, 35, 70, 0, false},
        {20, 12, 10, 60, 12, 54, true},        // H = 54 > 35 - 12: the radius grows to H + h / 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        const Ctl_Combo::rotary_layout l = Ctl_Combo::LayoutRotary(c.items, c.font);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_DOUBLE_EQ(l.radius, c.radius);
        EXPECT_DOUBLE_EQ(l.row_height, c.row_height);
        EXPECT_DOUBLE_EQ(l.half_height, c.half_height);
        EXPECT_EQ(l.two_sides, c.two_sides);
    }
    // One item: no start angle and no sweep.
    const Ctl_Combo::rotary_layout one = Ctl_Combo::LayoutRotary(1, 12);
    EXPECT_EQ(one.start_turn(), 0.0);
    EXPECT_EQ(one.sweep_turn(), 0.0);
    // Five in one column: symmetric about the x axis, the labels 14 apart from -28 to 28.
    const Ctl_Combo::rotary_layout five = Ctl_Combo::LayoutRotary(5, 12);
    EXPECT_NEAR(five.start_angle, -std::asin(28.0 / 35.0), 1e-12);
    EXPECT_NEAR(five.start_angle + 4 * five.step_angle, std::asin(28.0 / 35.0), 1e-12);
    EXPECT_DOUBLE_EQ(five.label_y(0), -28.0);
    EXPECT_DOUBLE_EQ(five.label_y(4), 28.0);
    // Eight on two sides: the left side runs upwards.
    const Ctl_Combo::rotary_layout eight = Ctl_Combo::LayoutRotary(8, 12);
    EXPECT_DOUBLE_EQ(eight.label_y(4), eight.label_y(3));
    EXPECT_DOUBLE_EQ(eight.label_y(7), eight.label_y(0));
    EXPECT_NEAR(eight.step_angle, std::numbers::pi / 4, 1e-12);
}

}  // namespace
