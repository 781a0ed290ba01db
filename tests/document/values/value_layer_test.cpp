/*
 * Checks how a value travels between variables, the controls attached to them and the owner behind
 * them, and what happens when those ends do not fit or go away. Recording controls write each
 * callback into a shared log, so a test compares both who was told and in which order. The first
 * tests work on plain variables, and later ones put a converter or splitter between a control and
 * its variable and follow a set in both directions. The last groups test the metadata classes and
 * MpBlob by themselves. Logs are cleared after attaching, since attaching itself notifies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/values/control_std.h"
#include "document/values/has_features.h"
#include "document/values/in_gui_converter.h"
#include "document/values/in_gui_splitter.h"
#include "document/values/variable.h"
#include "recording_control.h"

namespace {

// The echo rule, for every value type: an equal set tells nobody (not even the owner),
// the setter is not told, everybody else is, once and in order of attachment.
template <typename T>
struct echo_case {
    // The two values must differ from each other, and first() must also differ from T{}. The echo
    // test counts the first set on a fresh variable as a change, and the mismatch test could not
    // tell a lost write from a kept one if first() were the default.
    static T first();
    static T second();
};
template <>
bool echo_case<bool>::first() {
    return true;
}
template <>
bool echo_case<bool>::second() {
    return false;
}
template <>
int32_t echo_case<int32_t>::first() {
    return 7;
}
template <>
int32_t echo_case<int32_t>::second() {
    return -3;
}
template <>
int16_t echo_case<int16_t>::first() {
    return 2;
}
template <>
int16_t echo_case<int16_t>::second() {
    return 5;
}
template <>
float echo_case<float>::first() {
    return 0.5f;
}
template <>
float echo_case<float>::second() {
    return -2.25f;
}
template <>
double echo_case<double>::first() {
    // Close to zero on purpose: a comparison with a tolerance would take it as equal to the
    // initial 0.0, and the first set would then notify nobody.
    return 1e-9;
}
template <>
double echo_case<double>::second() {
    return 3.0;
}
template <>
std::u16string echo_case<std::u16string>::first() {
    return u"Abc";
}
template <>
std::u16string echo_case<std::u16string>::second() {
    return u"abc";
}  // case matters
template <>
MpBlob echo_case<MpBlob>::first() {
    // Both blobs have size 3 and differ in their last byte, so equality has to compare contents to
    // the end and not just sizes.
    return MpBlob(3, "xyz");
}
template <>
MpBlob echo_case<MpBlob>::second() {
    return MpBlob(3, "xyw");
}

template <typename T>
class EchoRule : public ::testing::Test {};
using value_types = ::testing::Types<bool, int32_t, int16_t, float, double, std::u16string, MpBlob>;
TYPED_TEST_SUITE(EchoRule, value_types);

// Runs one variable with three controls through the four ways of changing it: a control's
// SetValue, the variable's SetValue with a setter argument, SetValueFromOwner and StoreValue. They
// differ in who hears of the change.
TYPED_TEST(EchoRule, SetterIsNotToldOthersOnceInOrderEqualSetTellsNobody) {
    using T = TypeParam;
    // Declared before the variable that keeps a pointer to it, so it is destroyed after it. The
    // log likewise precedes the controls that write to it.
    counting_owner owner;
    variable_addin<T, MetaData_none> var(&owner);
    std::vector<std::string> log;
    recording_control<T> a(&log, "a"), b(&log, "b"), c(&log, "c");
    ASSERT_TRUE(a.Attach(&var));
    ASSERT_TRUE(b.Attach(&var));
    ASSERT_TRUE(c.Attach(&var));
    // Each attach has already logged a meta and a value entry, which would hide the entries of the
    // sets below.
    log.clear();

    // The middle control sets, so the expected log shows that skipping the setter does not stop
    // the walk: a comes before it and c after it.
    b.SetValue(echo_case<T>::first());
    EXPECT_EQ(log, (std::vector<std::string>{"a:value", "c:value"}));
    EXPECT_EQ(owner.variable_calls, 1);
    EXPECT_TRUE(gui_value_traits<T>::equal(a.GetValue(), echo_case<T>::first()));

    log.clear();
    a.SetValue(echo_case<T>::first());  // equal: nothing at all
    // With nullptr as setter no control is exempt from being told, so the silence here comes from
    // the equal value alone.
    var.SetValue(echo_case<T>::first(), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(owner.variable_calls, 1);

    // From the owner: everybody is told, the owner is not called back.
    var.SetValueFromOwner(echo_case<T>::second());
    EXPECT_EQ(log, (std::vector<std::string>{"a:value", "b:value", "c:value"}));
    EXPECT_EQ(owner.variable_calls, 1);

    // StoreValue tells nobody.
    log.clear();
    // The variable held second() until now, so this is a real change; c reads the new value
    // although it was never told of it.
    var.StoreValue(echo_case<T>::first());
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(gui_value_traits<T>::equal(c.GetValue(), echo_case<T>::first()));
}

// A mismatched attach binds to the dummy: reads give the type's default, writes vanish.
TYPED_TEST(EchoRule, MismatchedAttachReadsDummyDefault) {
    using T = TypeParam;
    // The value type alone would fit, so a refusal here shows that the metadata type is part of
    // the match.
    variable<T, MetaData_enum> wrong_metadata;  // same value type, other metadata
    using other_type = std::conditional_t<std::is_same_v<T, int32_t>, double, int32_t>;
    // The alias is double when T is int32_t and int32_t otherwise, so it differs from T for each
    // type in the list.
    variable<other_type, MetaData_none> wrong_type;
    const std::vector<generic_feature*> features{&wrong_metadata, &wrong_type, nullptr};
    for (generic_feature* feature : features) {
        recording_control<T> control;
        EXPECT_FALSE(control.Attach(feature));
        EXPECT_FALSE(control.IsBound());
        EXPECT_EQ(control.value_calls, 0);
        EXPECT_TRUE(gui_value_traits<T>::equal(control.GetValue(), T{}));
        // The dummy is reached through Instance(), so a write that stuck would also show up in the
        // other controls that fall back on it.
        control.SetValue(echo_case<T>::first());
        EXPECT_TRUE(gui_value_traits<T>::equal(control.GetValue(), T{}));
        // Checked while the control is still alive. It ends with this loop pass, and a dummy that
        // had listed it would be left with a dangling pointer.
        EXPECT_FALSE((variable_dummy<T, MetaData_none>::Instance().HasListeners()));
    }
    EXPECT_FALSE(wrong_metadata.HasListeners());
}

// The dummy belongs to the control's own metadata type, not to the refused variable. Its range is
// 0 to 10 and its value 0, and the refused variable keeps its 4.
TEST(ValueLayer, RangedFloatDummyHasDefaultRange) {
    variable<float, MetaData_none> plain(4.0f);
    control_std<float, MetaData_ranged<float>> control;
    EXPECT_FALSE(control.Attach(&plain));
    EXPECT_EQ(control.GetValue(), 0.0f);
    EXPECT_EQ(control.GetMetaData().GetMaximum(), 10.0f);
    EXPECT_EQ(control.GetMetaData().GetMinimum(), 0.0f);
    control.SetValue(3.0f);
    EXPECT_EQ(control.GetValue(), 0.0f);
    EXPECT_EQ(plain.GetValue(), 4.0f);
}

TEST(ValueLayer, AttachDeliversMetadataThenValue) {
    variable<int32_t, MetaData_none> var(5);
    std::vector<std::string> log;
    recording_control<int32_t> control(&log, "c");
    EXPECT_TRUE(control.Attach(&var));
    EXPECT_EQ(log, (std::vector<std::string>{"c:meta", "c:value"}));
    EXPECT_EQ(control.GetValue(), 5);
}

TEST(ValueLayer, MetadataChangeRefreshesListeners) {
    variable<int16_t, MetaData_enum> var;
    std::vector<std::string> log;
    recording_control<int16_t, MetaData_enum> control(&log, "c");
    ASSERT_TRUE(control.Attach(&var));
    log.clear();
    // Only the list changes, yet the value callback follows the metadata callback, so a control
    // can redraw its value against the new list.
    EXPECT_EQ(var.SetEnumList(u"a,b"), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"c:meta", "c:value"}));
    log.clear();
    var.SetEnumList(u"a,b");  // equal list: nobody
    EXPECT_TRUE(log.empty());

    variable<std::u16string, MetaData_filename> file;
    recording_control<std::u16string, MetaData_filename> file_control(&log, "f");
    ASSERT_TRUE(file_control.Attach(&file));
    log.clear();
    file.SetFileTypeText(u"wav");
    file.SetFileTypeText(u"wav");  // an equal file type still notifies
    EXPECT_EQ(log, (std::vector<std::string>{"f:meta", "f:value", "f:meta", "f:value"}));
    EXPECT_EQ(file_control.GetMetaData().GetFileType(), u"wav");
}

TEST(ValueLayer, DestroyedVariableLeavesListenersUnbound) {
    // Declared outside the block so that they outlive the variable. Its destruction has to unbind
    // both, after which they read the dummy's 0 and not the last value, 9.
    recording_control<int32_t> a, b;
    {
        variable<int32_t, MetaData_none> var(9);
        ASSERT_TRUE(a.Attach(&var));
        ASSERT_TRUE(b.Attach(&var));
        EXPECT_EQ(a.GetValue(), 9);
    }
    EXPECT_FALSE(a.IsBound());
    EXPECT_FALSE(b.IsBound());
    EXPECT_EQ(a.GetValue(), 0);
    // Destroying them afterwards must not reach the dead variable (checked by ASan).
}

TEST(ValueLayer, ListenerAttachedTwiceIsToldTwiceAndRemovedOnce) {
    variable<int32_t, MetaData_none> var;
    recording_control<int32_t> twice, setter;
    // AddListener is called directly, without Attach, so no initial callback arrives and the count
    // starts at 0. The list does not drop duplicates, so one set by another control gives two
    // calls.
    var.AddListener(&twice);
    var.AddListener(&twice);
    setter.Attach(&var);
    setter.SetValue(3);
    EXPECT_EQ(twice.value_calls, 2);
    // A single removal takes out both entries: the count stays at 2 after the next set, where one
    // leftover entry would have made it 3.
    var.RemoveListener(&twice);
    setter.SetValue(4);
    EXPECT_EQ(twice.value_calls, 2);
}

TEST(ValueLayer, RebindingLeavesTheOldFeature) {
    variable<int32_t, MetaData_none> first(1), second(2);
    recording_control<int32_t> control;
    ASSERT_TRUE(control.Attach(&first));
    ASSERT_TRUE(control.Attach(&second));
    EXPECT_FALSE(first.HasListeners());
    // The old variable changes after the rebind; a control still tied to it would read 10 instead
    // of 2.
    first.SetValue(10, nullptr);
    EXPECT_EQ(control.GetValue(), 2);
}

TEST(ValueLayer, DefaultVariableDeletesItselfWhenUnwatched) {
    // Only ASan/LSan can see the delete; the control must end unbound and nothing leaks.
    recording_control<double> control;
    // Ownership goes with the attachment: nothing here deletes the variable, which frees itself
    // when its last listener leaves. That happens when the control is attached to the other
    // variable below.
    ASSERT_TRUE(control.Attach(new gui_default_variable<double>(2.5)));
    EXPECT_EQ(control.GetValue(), 2.5);
    variable<double, MetaData_none> other(1.0);
    ASSERT_TRUE(control.Attach(&other));
    EXPECT_EQ(control.GetValue(), 1.0);
}

// Feature table with a repeated name: entries 0 and 2 are both "Value", so a lookup that returned
// the last match instead of the first would be noticed.
class named_features : public has_features {
public:
    bool GetFeatureInfo(int32_t index, feature_info& info) override {
        static const char16_t* const names[] = {u"Value", u"Title", u"Value"};
        // Returning false marks the end of the table, and the check also keeps a bad index from
        // reading outside the three-element arrays.
        if (index < 0 || index >= 3) return false;
        info.name = names[index];
        info.control = &controls[index];
        info.variable = &variables[index];
        return true;
    }
    recording_control<int32_t> controls[3];
    variable<int32_t, MetaData_none> variables[3];
};

TEST(ValueLayer, FindControlAndVariableByExactName) {
    named_features object;
    EXPECT_EQ(object.FindControl(u"Value"), &object.controls[0]);
    EXPECT_EQ(object.FindVariable(u"Title"), &object.variables[1]);
    EXPECT_EQ(object.FindControl(u"value"), nullptr);
    EXPECT_EQ(object.FindVariable(u"Nothing"), nullptr);
    // The base class used directly lists no features, so a lookup on it ends in nullptr.
    has_features plain;
    EXPECT_EQ(plain.FindControl(u"Value"), nullptr);
}

// --- converters ---------------------------------------------------------------------

TEST(GuiConverter, JoinsPlainControlBothWaysAndDiesWithItsLastListener) {
    variable<float, MetaData_ranged<float>> upstream(3.5f);
    std::vector<std::string> log;
    recording_control<float, MetaData_ranged<float>> upstream_watcher(&log, "up");
    ASSERT_TRUE(upstream_watcher.Attach(&upstream));
    // Held by pointer so the test can choose when each control dies; the converter's life depends
    // on them.
    auto x = std::make_unique<recording_control<float>>(&log, "x");
    auto y = std::make_unique<recording_control<float>>(&log, "y");

    ASSERT_TRUE(bind_through_converter(x.get(), &upstream, 6));
    EXPECT_EQ(x->GetValue(), 3.5f);  // taken at once
    // Attaches y to the converter itself, not to the upstream variable, making it the converter's
    // second listener.
    ASSERT_TRUE(y->Attach(x->GetFeature()));
    log.clear();

    // The set passes x's converter to the upstream variable, whose watcher is told, and then
    // reaches y. The setter x gets no echo from either side.
    x->SetValue(1.25f);  // downstream -> upstream
    EXPECT_EQ(upstream.GetValue(), 1.25f);
    EXPECT_EQ(log, (std::vector<std::string>{"up:value", "y:value"}));

    log.clear();
    upstream.SetValue(2.0f, nullptr);  // upstream -> downstream
    EXPECT_EQ(x->GetValue(), 2.0f);
    EXPECT_EQ(y->GetValue(), 2.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"up:value", "x:value", "y:value"}));

    EXPECT_EQ(upstream.HasListeners(), true);
    x.reset();
    y.reset();  // last listener: the converter deletes itself and leaves upstream
    upstream.SetValue(4.0f, nullptr);
    EXPECT_EQ(upstream_watcher.GetValue(), 4.0f);
    // With the watcher gone as well, a listener still found on upstream could only be the
    // converter, so the last check proves that it left.
    upstream_watcher.Disconnect();
    upstream_watcher.LetGo();
    EXPECT_FALSE(upstream.HasListeners());
}

TEST(GuiConverter, FactoryByDatatype) {
    const struct {
        int32_t datatype;
        bool exists;
    } cases[] = {{0, true}, {1, true},  {2, false}, {3, false},  {4, true},  {5, false},
                 {6, true}, {7, false}, {8, true},  {10, false}, {-1, false}};
    for (const auto& c : cases) {
        // The caller owns what the factory returns. Codes without a converter give nullptr, which
        // the delete below accepts without a check.
        in_gui_converter_base* converter = CreateGuiConverter(c.datatype);
        EXPECT_EQ(converter != nullptr, c.exists) << c.datatype;
        delete converter;
    }
}

// Losing the upstream variable does not unbind x, because x is attached to the converter and not
// to the variable. The converter stays alive and holds the 8 that x sets afterwards.
TEST(GuiConverter, UpstreamGoingAwayLeavesConverterOnItsDummy) {
    recording_control<int32_t> x;
    {
        variable<int32_t, MetaData_none> upstream(6);
        ASSERT_TRUE(bind_through_converter(&x, &upstream, 8));
        EXPECT_EQ(x.GetValue(), 6);
    }
    x.SetValue(8);  // vanishes upstream, converter keeps it
    EXPECT_EQ(x.GetValue(), 8);
    EXPECT_TRUE(x.IsBound());
}

TEST(GuiConverter, ControlOfWrongTypeLeavesNoConverterBehind) {
    variable<int32_t, MetaData_none> upstream(6);
    recording_control<float> x;  // int converter, float control
    EXPECT_FALSE(bind_through_converter(&x, &upstream, 8));
    EXPECT_FALSE(upstream.HasListeners());  // the orphan converter was deleted
    EXPECT_FALSE(x.IsBound());
}

// --- splitters ----------------------------------------------------------------------

TEST(GuiSplitter, TwoOutputsPropagateOnceEach) {
    variable<float, MetaData_none> out1(1.0f), out2(2.0f);
    std::vector<std::string> log;
    recording_control<float> watch1(&log, "w1"), watch2(&log, "w2");
    ASSERT_TRUE(watch1.Attach(&out1));
    ASSERT_TRUE(watch2.Attach(&out2));
    auto p = std::make_unique<recording_control<float, MetaData_ranged<float>>>(&log, "p");

    // p is unbound, so this call creates the splitter and attaches p to it. The second call finds
    // that splitter through p and adds an output, whose value 2 then spreads to p and back to
    // out1.
    ASSERT_TRUE(bind_through_splitter(&out1, p.get(), 6));
    EXPECT_EQ(p->GetValue(), 1.0f);  // the output's attach delivers its value
    ASSERT_TRUE(bind_through_splitter(&out2, p.get(), 6));
    EXPECT_EQ(p->GetValue(), 2.0f);
    EXPECT_EQ(out1.GetValue(), 2.0f);

    log.clear();
    // Passing watch1 as the setter exempts it from the callback, so the log holds just the other
    // output's watcher and p, once each.
    out1.SetValue(5.0f, &watch1);  // the first output's watcher sets it
    EXPECT_EQ(out2.GetValue(), 5.0f);
    EXPECT_EQ(p->GetValue(), 5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"w2:value", "p:value"}));

    log.clear();
    p->SetValue(7.0f);  // the document-side watcher sets both
    EXPECT_EQ(out1.GetValue(), 7.0f);
    EXPECT_EQ(out2.GetValue(), 7.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"w1:value", "w2:value"}));

    p.reset();  // the splitter goes with its last watcher; outputs leave their features
    EXPECT_TRUE(out1.HasListeners());  // watch1 only
    // Both outputs held 7. Changing one while the other stays at 7 shows that the splitter no
    // longer links them.
    out1.SetValue(1.0f, nullptr);
    EXPECT_EQ(out2.GetValue(), 7.0f);
}

TEST(GuiSplitter, BoundControlWithoutSplitterIsRefused) {
    variable<int32_t, MetaData_none> out(1), other(2);
    recording_control<int32_t> p;
    ASSERT_TRUE(p.Attach(&other));
    // p is already bound to a plain variable. The call neither replaces that binding nor leaves
    // anything attached to out.
    EXPECT_FALSE(bind_through_splitter(&out, &p, 8));
    EXPECT_FALSE(out.HasListeners());
    recording_control<float> wrong;
    EXPECT_FALSE(bind_through_splitter(&out, &wrong, 8));  // splitter does not fit: deleted
    EXPECT_FALSE(out.HasListeners());
}

// Here the splitter fits p but its output does not fit the variable. The call reports failure, yet
// p stays bound to the splitter, unlike the case where the control itself does not fit.
TEST(GuiSplitter, FailedOutputStaysOnItsDummy) {
    variable<float, MetaData_none> wrong(3.0f);
    recording_control<int32_t> p;
    EXPECT_FALSE(bind_through_splitter(&wrong, &p, 8));
    ASSERT_TRUE(p.IsBound());
    auto* splitter = dynamic_cast<in_gui_splitter<int32_t, MetaData_none>*>(p.GetFeature());
    ASSERT_NE(splitter, nullptr);
    // The refused output still counts; it sits on its dummy, so the 4 set through p is lost there
    // and the float variable keeps 3.
    EXPECT_EQ(splitter->GetOutputCount(), 1u);
    p.SetValue(4);
    EXPECT_EQ(wrong.GetValue(), 3.0f);
}

// --- metadata and blobs ------------------------------------------------------------

TEST(MetaData, FieldTypes) {
    // 99 is a marker that shows whether the call wrote to the argument. MetaData_none fails but
    // still writes 0, while MetaData_enum leaves the marker alone for a field it does not know.
    int32_t datatype = 99;
    EXPECT_EQ(MetaData_none().GetFieldType(7, &datatype), -1);
    EXPECT_EQ(datatype, 0);
    EXPECT_EQ(MetaData_enum().GetFieldType(7, &datatype), 0);
    EXPECT_EQ(datatype, 1);
    datatype = 99;
    EXPECT_EQ(MetaData_enum().GetFieldType(8, &datatype), -1);
    EXPECT_EQ(datatype, 99);
    for (int32_t field : {0, 7, 8, 13}) {
        EXPECT_EQ(MetaData_filename().GetFieldType(field, &datatype), 0);
        EXPECT_EQ(datatype, 1);
        EXPECT_EQ(MetaData_ranged<float>().GetFieldType(field, &datatype), 0);
        EXPECT_EQ(datatype, 6);
        EXPECT_EQ(MetaData_ranged<int32_t>().GetFieldType(field, &datatype), 0);
        EXPECT_EQ(datatype, 8);
    }
}

TEST(MetaData, RawFieldsRoundTripAndIgnoreOtherCodes) {
    MetaData_enum list;
    const std::u16string text = u"a=1,b";
    // Sizes are in bytes, not characters: the five char16_t units of "a=1,b" make 10, the size
    // GetField reports below.
    list.SetField(7, text.data(), static_cast<int32_t>(text.size() * 2));
    EXPECT_EQ(list.GetEnumList(), text);
    list.SetField(8, u"zz", 4);
    EXPECT_EQ(list.GetEnumList(), text);
    void* block = nullptr;
    int32_t size = -1;
    list.GetField(7, &block, &size);
    ASSERT_EQ(size, 10);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(block), 5), text);
    // GetField hands over a block that the caller must release with std::free.
    std::free(block);
    // Cleared first, so that a null pointer afterwards shows that an unknown field returns no
    // block.
    block = nullptr;
    list.GetField(8, &block, &size);
    EXPECT_EQ(block, nullptr);
    list.SetField(7, u"x", 0);  // size 0: empty list
    EXPECT_EQ(list.GetEnumList(), u"");

    MetaData_filename file;
    file.SetField(8, u"wavX", 7);  // odd size: 3 characters
    EXPECT_EQ(file.GetFileType(), u"wav");
    file.SetField(7, u"mid", 6);
    EXPECT_EQ(file.GetFileType(), u"wav");
}

TEST(MpBlobTest, EqualityAndReallocation) {
    // A size of 0 makes the blob empty whatever the data pointer is, so it equals a default one.
    MpBlob empty_a, empty_b(0, "abc");
    EXPECT_TRUE(empty_a.Equals(empty_b));
    EXPECT_FALSE(MpBlob(3, "abc").Equals(MpBlob(4, "abcd")));
    EXPECT_TRUE(MpBlob(3, "abc").Differs(MpBlob(3, "abd")));

    MpBlob blob(16, "0123456789abcdef");
    const uint8_t* big = blob.GetData();
    blob.SetValueRaw(4, "wxyz");
    EXPECT_EQ(blob.GetSize(), 4);
    EXPECT_TRUE(blob.Equals(4, "wxyz"));
    // Taken after the shrink from 16 to 4 bytes; the next write has the same size, so this address
    // must stay valid.
    const uint8_t* small = blob.GetData();
    blob.SetValueRaw(4, "1234");  // same size: copied in place
    EXPECT_EQ(blob.GetData(), small);
    EXPECT_TRUE(blob.Equals(4, "1234"));
    (void)big;
    // A negative size is treated as empty: size 0 and a null data pointer.
    blob.SetValueRaw(-5, "x");
    EXPECT_EQ(blob.GetSize(), 0);
    EXPECT_EQ(blob.GetData(), nullptr);

    MpBlob copy(MpBlob(2, "hi"));
    copy.Assign(copy);
    EXPECT_TRUE(copy.Equals(2, "hi"));
}

// A new size taken from the blob's own bytes: the bytes are read before the old block goes.
TEST(MpBlobTest, ResizeFromItsOwnBytes) {
    // expected_size is the number of bytes that come from the old contents; the bytes from there
    // up to size must be zero. In the last row a copy of 20 from offset 12 finds 16 - 12 = 4 old
    // bytes, "cdef", and 16 zeros follow.
    struct row {
        int32_t size;
        int32_t offset;
        const char* expected;
        int32_t expected_size;
    } rows[] = {
        {4, 2, "2345", 4},                // shrink to a part in the middle
        {17, 0, "0123456789abcdef", 16},  // grow: what lay past the old end is zero
        {20, 12, "cdef", 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.size);
        MpBlob blob(16, "0123456789abcdef");
        // The source pointer lies inside the blob's own block, and in the growing rows source plus
        // size runs past its end. The copy therefore has to stop at the old end as well as finish
        // before the block is freed.
        blob.SetValueRaw(r.size, blob.GetData() + r.offset);
        ASSERT_EQ(blob.GetSize(), r.size);
        EXPECT_EQ(std::memcmp(blob.GetData(), r.expected, static_cast<size_t>(r.expected_size)), 0);
        for (int32_t i = r.expected_size; i < r.size; ++i) EXPECT_EQ(blob.GetData()[i], 0) << i;
    }
}

}  // namespace

namespace {

TEST(MetaData, EnumMappings) {
    // Each row tests both directions separately: position gives value_at_position, and value gives
    // normalized. In "x=5,y" the unnumbered y continues at 6. In "range 10,14" the value 12 gives
    // (12 - 10) / (14 - 10) = 0.5. A value not in the list gives 0.
    const struct {
        const char16_t* list;
        float position;
        int32_t value_at_position;
        int32_t value;
        float normalized;
        int32_t minimum, maximum;
    } cases[] = {
        {u"a,b,c", 1.0f, 2, 1, 0.5f, 0, 2},  {u"a,b,c", 0.5f, 1, 7, 0.0f, 0, 2},  // absent value
        {u"x=5,y", 0.2f, 5, 6, 1.0f, 5, 6},  {u"range 10,14", 0.99f, 14, 12, 0.5f, 10, 14},
        {u"solo", 1.0f, 0, 0, 0.0f, 0, 0},    // fewer than two entries
        {u"", 0.7f, 0, 0, 0.0f, 0, 0},        // empty list
        {u"a,b,c", -4.0f, 0, 0, 0.0f, 0, 2},  // negative position: the first entry
        {u"a,b,c", 9.0f, 2, 2, 1.0f, 0, 2},   // past 1: the last entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        MetaData_enum metadata;
        metadata.SetEnumListText(c.list);
        // A value no row expects, so a call that returned true without writing, for instance on
        // the empty list, would fail the next check.
        int32_t value = -99;
        EXPECT_TRUE(metadata.NormalizedToValue(c.position, &value));
        EXPECT_EQ(value, c.value_at_position);
        EXPECT_FLOAT_EQ(metadata.ValueToNormalized(c.value), c.normalized);
        EXPECT_EQ(metadata.GetMinimum(), c.minimum);
        EXPECT_EQ(metadata.GetMaximum(), c.maximum);
    }
    EXPECT_EQ(BoolToNormalized(true), 1.0f);
    EXPECT_EQ(BoolToNormalized(false), 0.0f);
}

}  // namespace
