// The scalers and steppers computed through real variables and controls joined to the
// modules' own value objects: the forward direction, the reverse direction (a listener's
// write into an output goes back upstream) and the step rule over enum lists.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "modulepanels/ui_animation_scaler_db.h"
#include "modulepanels/ui_float_scaler.h"
#include "modulepanels/ui_incrementor.h"
#include "modulepanels/ui_text_to_float.h"
#include "tests/modulepanels/gui_module_features.h"

namespace {

using gui_test::ControlOf;
using gui_test::VariableOf;
using float_probe = gui_test::probe<float, MetaData_none>;
using float_source = variable<float, MetaData_none>;

// Checks the map from decibels to a position in 0..1. From -3 up the cases rise by 0.1 per dB: -1
// gives 0.4 + 2 * 0.1 = 0.6 and 3 gives 1.0. Beyond the ends the position is held, so 10 stays at
// 1 and -30 at 0.
TEST(AnimationScaleDb, LevelsMapOntoThePositionThroughTheBoundControl) {
    ui_animation_scaler_db module;
    float_source db(-3.0f);
    float_probe position;
    ASSERT_TRUE(position.Watch(VariableOf(module, ui_animation_scaler_db::PN_POSITION)));
    ASSERT_TRUE(ControlOf(module, ui_animation_scaler_db::PN_DB)->Attach(&db));
    EXPECT_FLOAT_EQ(position.GetValue(), 0.4f) << "binding computes at once";

    // NaN has to give a defined position, 0. Keep that row last, because the check after the loop
    // relies on db still holding NaN.
    const struct {
        float db;
        float position;
    } cases[] = {{-3.0f, 0.4f},  {-8.75f, 0.1125f}, {-20.0f, 0.0f},
                 {-30.0f, 0.0f}, {3.0f, 1.0f},      {10.0f, 1.0f},
                 {-1.0f, 0.6f},  {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        db.SetValue(2.0f, nullptr);  // a known position first, so every case is a change
        db.SetValue(c.db, nullptr);
        EXPECT_FLOAT_EQ(position.GetValue(), c.position);
    }
    // Both pieces meet at the joints.
    EXPECT_FLOAT_EQ(ui_animation_scaler_db::DbToPosition(-8.7500001f), 0.1125f);
    // Below -3 the step to (-8.75, 0.1125) is 0.2875 over 5.75 dB, or 0.05 per dB. Going 0.0001 dB
    // past the joint therefore moves the position by about 5e-6, within the tolerance.
    EXPECT_NEAR(ui_animation_scaler_db::DbToPosition(-3.0001f), 0.4f, 1e-5f);

    // No reverse direction: a listener's write of the position stays there.
    position.SetValue(0.9f);
    // NaN compares unequal to everything, itself included, so isnan is used. A write going
    // upstream would have replaced it with a number.
    EXPECT_TRUE(std::isnan(db.GetValue()));
}

// The probes watch the module's own variables from the start, but the input stays unbound, so a
// test can choose the factors before the first computation.
struct scaler_rig {
    ui_float_scaler module;
    float_source in{5.0f};
    float_probe out, multiply, add;
    scaler_rig() {
        EXPECT_TRUE(out.Watch(VariableOf(module, ui_float_scaler::PN_VALUE_OUT)));
        EXPECT_TRUE(multiply.Watch(VariableOf(module, ui_float_scaler::PN_MULTIPLY)));
        EXPECT_TRUE(add.Watch(VariableOf(module, ui_float_scaler::PN_ADD)));
    }
    void BindIn() { EXPECT_TRUE(ControlOf(module, ui_float_scaler::PN_VALUE_IN)->Attach(&in)); }
};

// Forward is out = (in - Add) / Multiply, and a listener's write into the output runs the inverse,
// in = Add + out * Multiply.
TEST(FloatScaler, TwiceAndOneScalesForwardAndBack) {
    scaler_rig r;
    // Clears whatever attaching the probe counted, so only the factor writes below can raise it.
    r.out.changes = 0;
    r.multiply.SetValue(2.0f);  // factors written by listeners recompute nothing
    r.add.SetValue(1.0f);
    EXPECT_EQ(r.out.changes, 0);
    r.BindIn();
    EXPECT_FLOAT_EQ(r.out.GetValue(), 2.0f);  // (5 - 1) / 2
    r.out.SetValue(0.25f);
    EXPECT_FLOAT_EQ(r.in.GetValue(), 1.5f);  // 1 + 0.25 * 2
    EXPECT_FLOAT_EQ(r.out.GetValue(), 0.25f) << "the write upstream does not come back";
    r.in.SetValue(9.0f, nullptr);
    EXPECT_FLOAT_EQ(r.out.GetValue(), 4.0f);
}

// Multiply and Add are left at their starting zeros. Forward then has no result and keeps the last
// output, while the reverse still works and yields just Add.
TEST(FloatScaler, TimesZeroLeavesTheOutputAndWritesBackTheOffset) {
    scaler_rig r;
    r.BindIn();
    r.in.SetValue(7.0f, nullptr);
    EXPECT_FLOAT_EQ(r.out.GetValue(), 0.0f) << "no division by zero";
    r.out.SetValue(3.0f);  // Multiply 0, Add 0: in = 0
    EXPECT_FLOAT_EQ(r.in.GetValue(), 0.0f);
    r.in.SetValue(5.0f, nullptr);
    // The 3 written by the listener survives a new input of 5, since the forward step is skipped
    // rather than giving 0.
    EXPECT_FLOAT_EQ(r.out.GetValue(), 3.0f);
    r.add.SetValue(1.25f);
    r.out.SetValue(8.0f);
    // 1.25 + 8 * 0 = 1.25: the new Add takes effect with the next write of the output.
    EXPECT_FLOAT_EQ(r.in.GetValue(), 1.25f);
}

TEST(TextToFloat, DecimalPlacesReformatAtOnceAndTypedTextGoesUpstream) {
    ui_text_to_float module;
    float_source value(3.14159f);
    gui_test::probe<std::u16string, MetaData_filename> text;
    gui_test::probe<int16_t, MetaData_enum> decimals;
    ASSERT_TRUE(text.Watch(VariableOf(module, ui_text_to_float::PN_TEXT)));
    ASSERT_TRUE(decimals.Watch(VariableOf(module, ui_text_to_float::PN_DECIMALS)));
    // -1 is the value of the "<auto>" entry in the list checked next, so automatic formatting is
    // the starting choice.
    EXPECT_EQ(decimals.GetValue(), -1);
    EXPECT_EQ(decimals.GetMetaData().GetEnumList(), u"<auto>=-1,0,1,2,3,4,5,6,7,8,9,10");
    ASSERT_TRUE(ControlOf(module, ui_text_to_float::PN_VALUE)->Attach(&value));
    decimals.SetValue(2);
    EXPECT_EQ(text.GetValue(), u"3.14");
    decimals.SetValue(4);
    EXPECT_EQ(text.GetValue(), u"3.1416");
    value.SetValue(0.5f, nullptr);
    EXPECT_EQ(text.GetValue(), u"0.5000");
}

// A listener's text (a readout left after typing): a plain decimal number goes upstream, any
// other text changes nothing; the text then shows the value that applies, formatted.
TEST(TextToFloat, TypedTextAppliesOnlyANumberAndShowsTheValueThatApplies) {
    ui_text_to_float module;
    float_source value(40.0f);
    gui_test::probe<std::u16string, MetaData_filename> text;
    gui_test::probe<int16_t, MetaData_enum> decimals;
    ASSERT_TRUE(text.Watch(VariableOf(module, ui_text_to_float::PN_TEXT)));
    ASSERT_TRUE(decimals.Watch(VariableOf(module, ui_text_to_float::PN_DECIMALS)));
    ASSERT_TRUE(ControlOf(module, ui_text_to_float::PN_VALUE)->Attach(&value));
    // With no decimals the text is rounded but the value is not: "+.75" stores 0.75 and shows "1".
    decimals.SetValue(0);
    // The rows share one module and run in order. "7." is the last accepted text, so each refused
    // row after it expects 7 to remain; moving or adding an accepted row changes those
    // expectations. The long digit string has a plain form but is too large for a float.
    const struct {
        const char16_t* typed;
        float value;
        const char16_t* shown;
    } cases[] = {
        {u" 25 ", 25.0f, u"25"}, {u"-3.5", -3.5f, u"-4"},  {u"+.75", 0.75f, u"1"},  {u"7.", 7.0f, u"7"},
        {u"abc", 7.0f, u"7"},    {u"5e1", 7.0f, u"7"},     {u"1,5", 7.0f, u"7"},   {u"0x10", 7.0f, u"7"},
        {u"", 7.0f, u"7"},       {u"-", 7.0f, u"7"},       {u"1.2.3", 7.0f, u"7"}, {u"12 %", 7.0f, u"7"},
        {u"inf", 7.0f, u"7"},    {u"nan", 7.0f, u"7"},     {u"1e39", 7.0f, u"7"},
        {u"1000000000000000000000000000000000000000", 7.0f, u"7"},
    };
    for (const auto& c : cases) {
        // Narrows each char16_t to char for the trace, which loses nothing because the texts are
        // plain ASCII.
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        text.SetValue(c.typed);
        EXPECT_FLOAT_EQ(value.GetValue(), c.value);
        EXPECT_EQ(text.GetValue(), c.shown);
    }
    // The same number typed again in another form still shows the formatted value.
    text.SetValue(u"007");
    // The value is already 7, so the number itself does not change; the text must be rewritten all
    // the same, or "007" would stay on show.
    EXPECT_EQ(text.GetValue(), u"7");
}

// Steps follow list order, not numeric order. An item without a number takes the previous one plus
// 1, so "a=5,b=3,c" runs 5, 3, 4. A current value outside the list goes to the first item when
// stepping up and to the last when stepping down.
TEST(Stepping, NextAndPreviousItemsOfEnumLists) {
    // With a repeated value, up continues from its last occurrence and down from its first: in
    // "a=2,b=5,c=2,d=7", up from 2 gives 7, while down stays at 2 or wraps to 7.
    const struct {
        const char16_t* list;
        int16_t current;
        bool up;
        bool wrap;
        int16_t expected;
    } cases[] = {
        {u"a,b,c", 2, true, false, 2},         {u"a,b,c", 2, true, true, 0},
        {u"a,b,c", 0, false, true, 2},         {u"a,b,c", 0, false, false, 0},
        {u"a,b,c", 1, true, false, 2},         {u"a,b,c", 7, true, false, 0},
        {u"a,b,c", 7, false, false, 2},        {u"a=5,b=3,c", 3, true, false, 4},
        {u"a=5,b=3,c", 5, false, false, 5},    {u"a=5,b=3,c", 4, false, false, 3},
        {u"a=2,b=5,c=2,d=7", 2, true, false, 7}, {u"a=2,b=5,c=2,d=7", 2, false, false, 2},
        {u"a=2,b=5,c=2,d=7", 2, false, true, 7}, {u"range 3,6", 6, true, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list, c.list + std::char_traits<char16_t>::length(c.list)) + " from " +
                     std::to_string(c.current) + (c.up ? " up" : " down") + (c.wrap ? " wrap" : ""));
        const auto result = StepEnumValue(c.list, c.current, c.up, c.wrap);
        // Stops here on an empty result, since reading it on the next line would be undefined.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected);
    }
    // An empty list has no item to land on, so even wrapping gives no value.
    EXPECT_FALSE(StepEnumValue(u"", 0, true, true).has_value());
}

using enum_source = variable<int16_t, MetaData_enum>;
using bool_source = variable<bool, MetaData_none>;

TEST(Increment, StepsWhenItsButtonsAreReleasedAndOnBindingToFalse) {
    ui_incrementor module;
    enum_source value(0);
    value.SetEnumList(u"a,b,c");
    bool_source up(true), down(false);
    gui_test::probe<bool, MetaData_none> wrap;
    ASSERT_TRUE(wrap.Watch(VariableOf(module, ui_incrementor::PN_WRAP)));
    // The value is bound before the buttons because binding a button that is already false steps
    // at once and needs the list.
    ASSERT_TRUE(ControlOf(module, ui_incrementor::PN_VALUE)->Attach(&value));
    ASSERT_TRUE(ControlOf(module, ui_incrementor::PN_INCREMENT)->Attach(&up));  // true: no step
    EXPECT_EQ(value.GetValue(), 0);
    ASSERT_TRUE(ControlOf(module, ui_incrementor::PN_DECREMENT)->Attach(&down));  // false: one step
    EXPECT_EQ(value.GetValue(), 0) << "down from the first item without wrap";
    up.SetValue(false, nullptr);
    up.SetValue(true, nullptr);
    up.SetValue(false, nullptr);
    // Two releases were seen, taking 0 to 1 to 2; the press between them only makes the second
    // release a change.
    EXPECT_EQ(value.GetValue(), 2);
    up.SetValue(true, nullptr);
    up.SetValue(false, nullptr);
    EXPECT_EQ(value.GetValue(), 2) << "no wrap";
    wrap.SetValue(true);
    up.SetValue(true, nullptr);
    up.SetValue(false, nullptr);
    EXPECT_EQ(value.GetValue(), 0);
    down.SetValue(true, nullptr);
    down.SetValue(false, nullptr);
    EXPECT_EQ(value.GetValue(), 2);
}

TEST(Increment2, StepsOnAListenersWriteOfFalseAndNeverOnBinding) {
    ui_incrementor2 module;
    // Starting on the middle item leaves room both ways, so a stray step up or down on binding
    // would show as 2 or 0.
    enum_source value(1);
    value.SetEnumList(u"a,b,c");
    // Here the buttons are variables of the module that listeners write, unlike ui_incrementor,
    // whose controls are bound to outside variables.
    gui_test::probe<bool, MetaData_none> up, down;
    ASSERT_TRUE(up.Watch(VariableOf(module, ui_incrementor2::PN_INCREMENT)));
    ASSERT_TRUE(down.Watch(VariableOf(module, ui_incrementor2::PN_DECREMENT)));
    ASSERT_TRUE(ControlOf(module, ui_incrementor2::PN_VALUE)->Attach(&value));
    EXPECT_EQ(value.GetValue(), 1);
    up.SetValue(true);
    EXPECT_EQ(value.GetValue(), 1) << "a press only stores the value";
    up.SetValue(false);
    EXPECT_EQ(value.GetValue(), 2);
    down.SetValue(true);
    down.SetValue(false);
    EXPECT_EQ(value.GetValue(), 1);
}

}  // namespace
