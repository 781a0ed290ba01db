// The value converters: the invisible ones of the automation table and the two document-side
// list converters, each driven through real variables and controls.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "modulepanels/ui_conv_enum_int_text.h"
#include "modulepanels/ui_conv_invisible.h"
#include "tests/modulepanels/gui_module_features.h"

namespace {

using gui_test::ControlOf;
using gui_test::VariableOf;

// Packs a controller id with the kind in the top 8 bits and the number below, so Id(2, 7) is
// 0x02000007. The shift is done unsigned so that a negative kind such as -3 is well defined. The
// number is not masked: it must stay within 0 to 0xFFFFFF or it would spill into the kind.
constexpr int32_t Id(int32_t kind, int32_t number) {
    return static_cast<int32_t>((static_cast<uint32_t>(kind) << 24) | static_cast<uint32_t>(number));
}

TEST(AutomationText, ControllerIdsAreNamedByKindAndNumber) {
    ui_conv_automation_text converter;
    variable<int32_t, MetaData_none> id(Id(2, 7));
    gui_test::probe<std::u16string, MetaData_none> name;
    ASSERT_TRUE(name.Watch(&converter.Name()));
    ASSERT_TRUE(converter.ControllerId().Attach(&id));
    EXPECT_EQ(name.GetValue(), u"7 - Volume") << "binding computes at once";

    // The ids -2 and -1 are matched as whole values, before any split into kind and number. Kind 2
    // gives a bare number where it has no name, as for 3, but an empty text at 128. A kind without
    // a name yields an error text carrying the signed kind.
    const struct {
        int32_t id;
        const char16_t* text;
    } cases[] = {
        {-2, u"<waiting...>"},  {-1, u"<none>"},          {Id(2, 3), u"3"},
        {Id(2, 99), u"98/99 - NRPN"}, {Id(2, 101), u"100/101 - RPN"}, {Id(2, 128), u""},
        {Id(3, 101), u"RPN 101"}, {Id(4, 70000 & 0xffff), u"NRPN 4464"}, {Id(6, 0), u"Bender"},
        {Id(26, 0), u"ERROR: CT26"}, {Id(0, 5), u"ERROR: CT0"},  {Id(27, 0), u"Poly Virtual VoiceId"},
        {Id(-3, 0), u"ERROR: CT-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Each write goes to the attached variable only; the converter has to recompute the name
        // by itself before the next line reads it.
        id.SetValue(c.id, nullptr);
        EXPECT_EQ(name.GetValue(), c.text);
    }
    // Kind 3 reads the low 16 bits only.
    EXPECT_EQ(ui_conv_automation_text::ControllerName(Id(3, 0) | 70000), u"RPN 4464");
    // No reverse direction.
    name.SetValue(u"typed");
    // The id is still the one from the last row of the table, so a row added at the end changes
    // what is expected here.
    EXPECT_EQ(id.GetValue(), Id(-3, 0));
}

TEST(BoolIntConverter, BothWays) {
    ui_conv_bool_int converter;
    variable<bool, MetaData_none> in(true);
    // The probe watches the output before the input is attached, so the first conversion already
    // reaches it.
    gui_test::probe<int32_t, MetaData_none> out;
    ASSERT_TRUE(out.Watch(&converter.Out()));
    ASSERT_TRUE(converter.In().Attach(&in));
    EXPECT_EQ(out.GetValue(), 1);
    out.SetValue(0);
    EXPECT_FALSE(in.GetValue());
    // Any non-zero integer counts as true on the way back, negative ones included.
    out.SetValue(-5);
    EXPECT_TRUE(in.GetValue());
}

// The typed text is compared with the text on show, not with the full value. With 3 decimals
// 0.12345 shows as "0.123"; typing "0.1230" means the same number, so the hidden digits survive
// instead of being cut to 0.123.
TEST(FloatTextConverter, TheShownTextTypedAgainChangesNothingUpstream) {
    ui_conv_float_text converter;
    variable<float, MetaData_none> value(0.12345f);
    variable<int32_t, MetaData_none> decimals(3);
    gui_test::probe<std::u16string, MetaData_none> text;
    ASSERT_TRUE(text.Watch(&converter.Text()));
    ASSERT_TRUE(converter.Decimals().Attach(&decimals));
    ASSERT_TRUE(converter.Value().Attach(&value));
    EXPECT_EQ(text.GetValue(), u"0.123");
    text.SetValue(u"0.1230");  // the same number in another notation
    EXPECT_FLOAT_EQ(value.GetValue(), 0.12345f);
    // 0.1234 differs from the shown 0.123 and is therefore taken, although it rounds to the same
    // three decimals again.
    text.SetValue(u"0.1234");
    EXPECT_FLOAT_EQ(value.GetValue(), 0.1234f);
    EXPECT_EQ(text.GetValue(), u"0.123") << "the typed text is shown in the converter's form";
    // A decimal comma, an exponent and an empty text are refused as a whole; no leading part such
    // as the 1 of "1,5" is used.
    for (const char16_t* slip : {u"abc", u"1,5", u"5e1", u""}) {
        text.SetValue(slip);
        EXPECT_FLOAT_EQ(value.GetValue(), 0.1234f) << "a text that is no number changes nothing";
        EXPECT_EQ(text.GetValue(), u"0.123") << "and the value that applies is shown again";
    }
    // New decimals format the kept value 0.1234 afresh, without a new value arriving.
    decimals.SetValue(1, nullptr);
    EXPECT_EQ(text.GetValue(), u"0.1");
    text.SetValue(u" -2.5 ");
    EXPECT_FLOAT_EQ(value.GetValue(), -2.5f) << "blanks around a number are allowed";
}

TEST(IntTextConverter, TextIsReadAsABase10Integer) {
    ui_conv_int_text converter;
    variable<int32_t, MetaData_none> in(42);
    gui_test::probe<std::u16string, MetaData_none> text;
    ASSERT_TRUE(text.Watch(&converter.Text()));
    ASSERT_TRUE(converter.In().Attach(&in));
    EXPECT_EQ(text.GetValue(), u"42");
    // Unlike the float converter, this one does not refuse bad text: without leading digits it
    // reads 0 and writes that upstream. Reading skips a leading blank and stops at the first
    // character that is no digit, so " -12x" gives -12, and the text is then shown in its plain
    // form.
    text.SetValue(u"abc12");
    EXPECT_EQ(in.GetValue(), 0);
    text.SetValue(u" -12x");
    EXPECT_EQ(in.GetValue(), -12);
    EXPECT_EQ(text.GetValue(), u"-12");
    in.SetValue(7, nullptr);
    EXPECT_EQ(text.GetValue(), u"7");
}

TEST(IntTextToEnum, ChoiceKeepsItsLow16BitsAndTheListFollowsTheText) {
    ui_conv_int_text_enum module;
    // 70000 is 0x11170; the low 16 bits are 0x1170, which is 4464. In the same way -1 stays -1, as
    // 0xFFFF read as a signed 16-bit number.
    variable<int32_t, MetaData_none> choice(70000);
    variable<std::u16string, MetaData_filename> items(u"a,b,c");
    gui_test::probe<int16_t, MetaData_enum> list;
    ASSERT_TRUE(list.Watch(VariableOf(module, ui_conv_int_text_enum::PN_VALUE)));
    ASSERT_TRUE(ControlOf(module, ui_conv_int_text_enum::PN_CHOICE)->Attach(&choice));
    EXPECT_EQ(list.GetValue(), 4464);
    choice.SetValue(-1, nullptr);
    EXPECT_EQ(list.GetValue(), -1);
    ASSERT_TRUE(ControlOf(module, ui_conv_int_text_enum::PN_ITEM_LIST)->Attach(&items));
    EXPECT_EQ(list.GetMetaData().GetEnumList(), u"a,b,c");
    // The counter is cleared after the attachments, so that the one change expected below can come
    // only from the new item text; the index itself does not move.
    list.changes = 0;
    items.SetValue(u"x,y", nullptr);
    EXPECT_EQ(list.GetMetaData().GetEnumList(), u"x,y");
    EXPECT_EQ(list.changes, 1) << "a changed list tells its listeners";
    list.SetValue(-2);  // a listener's write goes back as the index, sign-extended
    EXPECT_EQ(choice.GetValue(), -2);
}

TEST(EnumToIntText, ChoiceAndItemListFollowTheListValueAndChoiceGoesBack) {
    ui_conv_enum_int_text module;
    variable<int16_t, MetaData_enum> value(-2);
    // The list text is set before the attachment, so both outputs must pick up their first state
    // from attaching alone.
    value.SetEnumList(u"x=-2,y,z");
    gui_test::probe<int32_t, MetaData_none> choice;
    gui_test::probe<std::u16string, MetaData_filename> items;
    ASSERT_TRUE(choice.Watch(VariableOf(module, ui_conv_enum_int_text::PN_CHOICE)));
    ASSERT_TRUE(items.Watch(VariableOf(module, ui_conv_enum_int_text::PN_ITEM_LIST)));
    ASSERT_TRUE(ControlOf(module, ui_conv_enum_int_text::PN_VALUE)->Attach(&value));
    EXPECT_EQ(choice.GetValue(), -2);
    EXPECT_EQ(items.GetValue(), u"x=-2,y,z");
    // The choice is cut to 16 bits on its way back and is not held to the three items of the list:
    // 70000 arrives as 4464.
    choice.SetValue(70000);
    EXPECT_EQ(value.GetValue(), 4464);
    items.SetValue(u"typed");  // shown only
    EXPECT_EQ(value.GetEnumList(), u"x=-2,y,z");
}

}  // namespace
