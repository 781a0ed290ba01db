// Pin descriptions: constructors, flag rules, plug-dependent answers, range texts and the
// archive record.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/InterfaceObject.h"

namespace {

// Makes a pin through the explicit constructor with no bound member, external storage or default
// value, so the answers under test depend on direction, datatype, flags and metadata.
InterfaceObject Explicit(int32_t direction, int32_t datatype, uint32_t flags,
                         std::u16string_view metadata = u"", std::u16string_view name = u"Pin") {
    return InterfaceObject(nullptr, 0, name, direction, datatype, u"", metadata, flags, u"note", nullptr);
}

// A range text counts only if it has exactly four items, in the order first, second, maximum,
// minimum. With three or five items the whole text is dropped and the defaults 100, 0, 10, 0
// apply, so no part of it is used.
TEST(PinRange, FourItemsOrDefaults) {
    struct Case {
        std::u16string_view text;
        double first, second, maximum, minimum;
    };
    // A comma, a space, or a comma followed by a space each count as one separator, while two
    // commas in a row enclose an empty item. Text that is no number, such as "abc", reads as 0 and
    // still counts as an item.
    const Case cases[] = {
        {u"1, 2, 3, 4", 1, 2, 3, 4},
        {u"1,2,3,4", 1, 2, 3, 4},
        {u"1 2 3 4", 1, 2, 3, 4},
        {u"0.5,-1e2, 12.25x,abc", 0.5, -100, 12.25, 0},  // reading stops where a number ends
        {u"1,,2,3", 1, 0, 2, 3},                         // an empty item reads as 0
        {u"1,2,3", 100, 0, 10, 0},
        {u"1,2,3,4,5", 100, 0, 10, 0},
        {u"", 100, 0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.text));
        const pin_range r(c.text);
        EXPECT_DOUBLE_EQ(r.first, c.first);
        EXPECT_DOUBLE_EQ(r.second, c.second);
        EXPECT_DOUBLE_EQ(r.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(r.minimum, c.minimum);
    }
    // GetRange takes its text from the pin's metadata; the fourth item, -5, is the minimum.
    EXPECT_DOUBLE_EQ(Explicit(DR_IN, DT_FLOAT, 0, u"0,0,5,-5").GetRange().minimum, -5.0);
}

// Bit 0x1 is added to an audio input unless 0x200 is set. Other bits are kept, so 0x8 becomes 0x9,
// while audio outputs and float inputs stay as given.
TEST(InterfaceObject, AudioInputsGetTheAutomaticBit) {
    struct Case {
        int32_t direction;
        int32_t datatype;
        uint32_t flags;
        uint32_t expected;
    };
    const Case cases[] = {
        {DR_IN, DT_AUDIO, 0, 0x1}, {DR_IN, DT_AUDIO, 0x200, 0x200}, {DR_IN, DT_AUDIO, 0x1, 0x1},
        {DR_OUT, DT_AUDIO, 0, 0},  {DR_IN, DT_FLOAT, 0, 0},         {DR_IN, DT_AUDIO, 0x8, 0x9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.datatype << " " << c.flags);
        EXPECT_EQ(Explicit(c.direction, c.datatype, c.flags).GetFlags(), c.expected);
        // The record constructor must apply the same flag rule as the explicit one, so each case
        // goes through both.
        const sdk2_plug_record record{u"Pin", c.direction, c.datatype, nullptr, nullptr, c.flags, nullptr};
        EXPECT_EQ(InterfaceObject(record, 3).GetFlags(), c.expected);
    }
}

TEST(InterfaceObject, ConstructorsFillTheirFields) {
    int member = 0;
    const InterfaceObject a(&member, 6, u"Level", DR_IN, DT_FLOAT, u"5", u"10,0,10,0", pin_flags::hostConnect,
                            u"hint", &member);
    // The explicit form has no pin number to give, so both ids start at -1, which stands for none.
    EXPECT_EQ(a.GetPinId(), -1);
    EXPECT_EQ(a.GetParameterId(), -1);
    EXPECT_EQ(a.GetParameterField(), FT_VALUE);
    EXPECT_EQ(a.GetHostConnectText(), u"Level");  // hostConnect copies the name
    EXPECT_EQ(a.GetNotes(), u"hint");
    EXPECT_EQ(a.GetBoundMember(), &member);
    EXPECT_EQ(a.GetExternalStorage(), &member);

    const sdk2_plug_record record{u"Gate", DR_OUT, DT_BOOL, u"1", u"", pin_flags::hostConnect, nullptr};
    const InterfaceObject b(record, 4);
    // The second constructor argument becomes the pin id, unlike in the explicit form.
    EXPECT_EQ(b.GetPinId(), 4);
    EXPECT_EQ(b.GetHostConnectText(), u"");  // only the explicit form copies the name
    EXPECT_EQ(b.GetValueText(), u"1");
    EXPECT_EQ(b.GetNotes(), u"");
    EXPECT_EQ(b.GetBoundMember(), nullptr);
}

// The special text must match a known name exactly, braces included. Anything else, null and empty
// text among them, falls back to FT_VALUE without an error.
TEST(InterfaceObject, SpecialTextsNameTheParameterField) {
    struct Case {
        const char16_t* special;
        int32_t field;
    };
    const Case cases[] = {
        {u"{FT_ENUM_LIST}", FT_ENUM_LIST},
        {u"{FT_SHORT_NAME}", FT_SHORT_NAME},
        {u"FT_ENUM_LIST", FT_VALUE},
        {u"{FT_OTHER}", FT_VALUE},
        {nullptr, FT_VALUE},
        {u"", FT_VALUE},
    };
    for (const auto& c : cases) {
        const sdk2_plug_record record{u"P", DR_IN, DT_ENUM, nullptr, nullptr, 0, c.special};
        EXPECT_EQ(InterfaceObject(record, 0).GetParameterField(), c.field);
    }
    EXPECT_EQ(parameter_field_name(0), u"Value");
    // A number inside the table can lack a name, as 2 does, and gives the same empty text as
    // numbers outside it, such as -1 and 16. An empty answer therefore does not tell a gap from a
    // bad index.
    EXPECT_EQ(parameter_field_name(2), u"");
    EXPECT_EQ(parameter_field_name(12), u"Automation Sysex");
    EXPECT_EQ(parameter_field_name(15), u"Normalized");
    EXPECT_EQ(parameter_field_name(16), u"");
    EXPECT_EQ(parameter_field_name(-1), u"");
}

TEST(InterfaceObject, FlagQueries) {
    // Either parameterPin or patchStore is enough to make a parameter; guiPin alone is not. A pin
    // counts as both GUI and DSP here when guiPin is joined by patchStore.
    EXPECT_TRUE(Explicit(DR_IN, DT_FLOAT, pin_flags::parameterPin).IsParameter());
    EXPECT_TRUE(Explicit(DR_IN, DT_FLOAT, pin_flags::patchStore).IsParameter());
    EXPECT_FALSE(Explicit(DR_IN, DT_FLOAT, pin_flags::guiPin).IsParameter());
    EXPECT_TRUE(Explicit(DR_IN, DT_FLOAT, pin_flags::guiPin | pin_flags::patchStore).IsGuiAndDsp());
    EXPECT_FALSE(Explicit(DR_IN, DT_FLOAT, pin_flags::guiPin).IsGuiAndDsp());
    // The flag switches the check off even for an enum, the datatype that carries a list.
    EXPECT_FALSE(Explicit(DR_IN, DT_ENUM, pin_flags::acceptsAnyList).ChecksListCompatibility());
    // The unit comes from the datatype, not from the metadata, which is empty in both pins.
    EXPECT_EQ(Explicit(DR_IN, DT_AUDIO, 0).GetUnitText(), u"Volts");
    EXPECT_EQ(Explicit(DR_IN, DT_FLOAT, 0).GetUnitText(), u"");
}

// An ordinary pin needs both the enum datatype and metadata that is exactly "{AUTO}"; one extra
// character makes it a plain list.
TEST(InterfaceObject, AutomaticList) {
    struct Case {
        int32_t datatype;
        uint32_t flags;
        std::u16string_view metadata;
        bool expected;
    };
    const Case cases[] = {
        {DT_ENUM, 0, u"{AUTO}", true},
        {DT_ENUM, 0, u"{AUTO}x", false},
        {DT_ENUM, 0, u"a,b", false},
        {DT_FLOAT, 0, u"{AUTO}", false},
        {DT_ENUM, pin_flags::guiPin | pin_flags::automaticList, u"", true},
        {DT_ENUM, pin_flags::guiPin, u"{AUTO}", false},  // a GUI pin goes by its bit alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(Explicit(DR_IN, c.datatype, c.flags, c.metadata).HasAutomaticList(), c.expected);
}

// One description is shared by plugs in different states, so these queries take the state of the
// plug as an argument. Each group below changes one fact or flag at a time to show which of them
// decides the answer.
TEST(InterfaceObject, PlugDependentAnswers) {
    // All facts at their defaults: no line, not hidden, and a container that shows its plugs. The
    // designated initializers below change one fact and leave the others so.
    const plug_facts free_plug{};
    const plug_facts connected{.has_line = true};
    const plug_facts hidden{.hidden = true};

    struct LineCase {
        int32_t direction;
        int32_t datatype;
        bool expected_when_connected;
    };
    // Once connected, a float input is full, because it takes one line at most. Audio and MIDI
    // inputs accept further lines, and so does an output.
    const LineCase lines[] = {
        {DR_IN, DT_FLOAT, false},
        {DR_IN, DT_AUDIO, true},
        {DR_IN, DT_MIDI, true},
        {DR_OUT, DT_FLOAT, true},
    };
    for (const auto& c : lines) {
        const InterfaceObject pin = Explicit(c.direction, c.datatype, 0);
        EXPECT_TRUE(pin.AcceptsAnotherLine(free_plug));
        EXPECT_EQ(pin.AcceptsAnotherLine(connected), c.expected_when_connected);
    }

    // Shown in the structure view.
    const InterfaceObject private_pin = Explicit(DR_IN, DT_FLOAT, pin_flags::private_);
    // A private pin stays out of sight until a line joins it; then it must be shown, or the line
    // would end at nothing visible.
    EXPECT_FALSE(private_pin.IsShownInStructure(free_plug));
    EXPECT_TRUE(private_pin.IsShownInStructure(connected));
    const InterfaceObject hide_with_container = Explicit(DR_IN, DT_FLOAT, pin_flags::hideWithContainer);
    EXPECT_TRUE(hide_with_container.IsShownInStructure(free_plug));
    // This flag has an effect only through the container: the same pin is shown while the
    // container shows its plugs.
    EXPECT_FALSE(hide_with_container.IsShownInStructure({.container_hides_plugs = true}));
    EXPECT_FALSE(Explicit(DR_IN, DT_FLOAT, pin_flags::noAutomation).IsShownInStructure(free_plug));
    EXPECT_FALSE(Explicit(DR_IN, DT_FLOAT, pin_flags::isMinimised).IsShownInStructure(free_plug));
    EXPECT_FALSE(Explicit(DR_IN, DT_FLOAT, 0).IsShownInStructure(hidden));

    // Value editing.
    EXPECT_TRUE(Explicit(DR_IN, DT_FLOAT, 0).IsValueEditable(free_plug));
    // An output is normally not editable, but keepsValue makes it so. With sdk2GuiPlug the
    // directions swap: the output is editable and the input is not.
    EXPECT_FALSE(Explicit(DR_OUT, DT_FLOAT, 0).IsValueEditable(free_plug));
    EXPECT_TRUE(Explicit(DR_OUT, DT_FLOAT, pin_flags::keepsValue).IsValueEditable(free_plug));
    EXPECT_TRUE(Explicit(DR_OUT, DT_FLOAT, pin_flags::sdk2GuiPlug).IsValueEditable(free_plug));
    EXPECT_FALSE(Explicit(DR_IN, DT_FLOAT, pin_flags::sdk2GuiPlug).IsValueEditable(free_plug));
    // The MIDI datatype rules out editing even on a free input, and a hidden plug is not editable
    // whatever its pin.
    EXPECT_FALSE(Explicit(DR_IN, DT_MIDI, 0).IsValueEditable(free_plug));
    EXPECT_FALSE(Explicit(DR_IN, DT_FLOAT, 0).IsValueEditable(hidden));

    // Spare plugs of a growing set.
    const InterfaceObject spare = Explicit(DR_IN, DT_FLOAT, pin_flags::autoDuplicate | pin_flags::autoRename);
    // Without a line, an autoDuplicate plug is the spare one: it can be removed but neither
    // renamed nor edited. A line ends that state, and autoRename then lets the plug be renamed.
    EXPECT_TRUE(spare.IsSpare(free_plug));
    EXPECT_TRUE(spare.CanBeRemoved(free_plug));
    EXPECT_FALSE(spare.IsRenamable(free_plug));
    EXPECT_FALSE(spare.IsValueEditable(free_plug));
    EXPECT_FALSE(spare.IsSpare(connected));
    EXPECT_TRUE(spare.IsRenamable(connected));

    // Document values.
    EXPECT_TRUE(Explicit(DR_IN, DT_FLOAT, 0).TakesDocumentValue(free_plug));
    // An input stops taking the document's value when its line leads to an engine module. Here
    // both facts are set, since the second makes sense only for a plug with a line.
    EXPECT_FALSE(
        Explicit(DR_IN, DT_FLOAT, 0).TakesDocumentValue({.has_line = true, .line_to_engine_module = true}));
    EXPECT_FALSE(Explicit(DR_OUT, DT_FLOAT, 0).TakesDocumentValue(free_plug));
    // An output takes a document value when it is a GUI pin that is also stored in the patch, or
    // when keepsValue is set.
    EXPECT_TRUE(
        Explicit(DR_OUT, DT_FLOAT, pin_flags::guiPin | pin_flags::patchStore).TakesDocumentValue(free_plug));
    EXPECT_TRUE(Explicit(DR_OUT, DT_FLOAT, pin_flags::keepsValue).TakesDocumentValue(free_plug));
}

// These queries answer whether a new setting differs from the shared description. An equal setting
// needs no decorator, so a plug can go on using the description as it is.
TEST(InterfaceObject, WritingOperationsOnlyDecorateOnChange) {
    const InterfaceObject pin(nullptr, 0, u"Name", DR_IN, DT_TEXT, u"Abc", u"", 0, u"", nullptr);
    EXPECT_FALSE(pin.ValueNeedsDecorator(u"Abc"));
    EXPECT_TRUE(pin.ValueNeedsDecorator(u"abc"));  // exact comparison, with case
    EXPECT_FALSE(pin.NameNeedsDecorator(u"Name"));
    EXPECT_TRUE(pin.NameNeedsDecorator(u"Other"));
    // The explicit constructor leaves the pin id at -1, so asking for -1 changes nothing while 2
    // does.
    EXPECT_FALSE(pin.PinIdNeedsDecorator(-1));
    EXPECT_TRUE(pin.PinIdNeedsDecorator(2));
}

class InterfaceObjectArchive : public ::testing::Test {
protected:
    // The archive finds the class to create through the registry, so InterfaceObject must be
    // registered before a test reads one back. Once for the suite is enough, as the registry is
    // global.
    static void SetUpTestSuite() { CClassRegistry::Global().Register(TL_RUNTIME_CLASS(InterfaceObject)); }

    static std::vector<uint8_t> Stored(const InterfaceObject& pin) {
        CArchive out;
        WriteInterfaceObjectRecord(out, pin);
        return out.TakeStoredBytes();
    }
};

TEST_F(InterfaceObjectArchive, RecordReadsBack) {
    int member = 0;
    // The euro sign does not fit in one byte, so the name shows that text survives beyond Latin-1.
    // The pin is an output, so the flags are stored without the automatic bit that audio inputs
    // get.
    sdk2_plug_record record{u"Caf\u00e9 \u20ac", DR_OUT, DT_ENUM, u"2", u"a,b,c", 0x10400, u"{FT_ENUM_LIST}"};
    InterfaceObject original(record, 9);
    // Pin id 9 and parameter id 3 differ, so a record that swapped the two fields would fail the
    // checks below.
    original.SetParameterIdDirect(3);
    // Set so that the null found after reading proves something: the address belongs to this
    // process and is not part of the record.
    original.SetExternalStorage(&member);
    const auto bytes = Stored(original);

    CArchive in(bytes.data(), bytes.size());
    // The caller owns the object that is read, hence the unique_ptr.
    std::unique_ptr<InterfaceObject> read(in.ReadOwnedObject<InterfaceObject>());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetName(), original.GetName());
    EXPECT_EQ(read->GetDirection(), DR_OUT);
    EXPECT_EQ(read->GetDatatype(), DT_ENUM);
    EXPECT_EQ(read->GetValueText(), u"2");
    EXPECT_EQ(read->GetMetadata(), u"a,b,c");
    EXPECT_EQ(read->GetFlags(), 0x10400u);
    EXPECT_EQ(read->GetPinId(), 9);
    EXPECT_EQ(read->GetParameterId(), 3);
    EXPECT_EQ(read->GetParameterField(), FT_ENUM_LIST);
    EXPECT_EQ(read->GetNotes(), u"");
    EXPECT_EQ(read->GetBoundMember(), nullptr);
    EXPECT_EQ(read->GetExternalStorage(), nullptr);
    // Reading must use up the whole record; otherwise the next object in a larger archive would
    // start at the wrong byte.
    EXPECT_TRUE(in.IsAtEnd());
}

TEST_F(InterfaceObjectArchive, TruncatedRecordIsAnArchiveError) {
    const auto bytes = Stored(Explicit(DR_IN, DT_FLOAT, 0x20, u"0,1,2,3", u"Some name"));
    // Tries every proper prefix, from no bytes to one byte short of the whole. Each must throw,
    // whether the cut falls in the class information, in a text or in a number.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CArchive in(bytes.data(), cut);
        try {
            std::unique_ptr<InterfaceObject> read(in.ReadOwnedObject<InterfaceObject>());
            ADD_FAILURE() << "read " << cut << " of " << bytes.size() << " bytes";
        } catch (const CArchiveException&) {
        }
        // The exception comes before the unique_ptr takes over, so an object the archive had
        // already created has no owner yet. It is released here on each pass.
        in.ReleaseUnclaimedObjects();
    }
}

// A stored project writes a pin through the archive: the same record as the writer's.
TEST_F(InterfaceObjectArchive, AnObjectWrittenThroughTheArchiveIsTheWritersRecord) {
    int member = 0;
    sdk2_plug_record record{u"Caf\u00e9", DR_IN, DT_FLOAT, u"0.5", u"0,1,2,3", 0x20, u""};
    InterfaceObject pin(record, 4);
    pin.SetExternalStorage(&member);
    CArchive out;
    out.WriteObject(&pin);
    // WriteInterfaceObjectRecord must therefore emit everything WriteObject does, not just the
    // pin's fields. This is also why ReadOwnedObject can read the output of Stored in the tests
    // above.
    EXPECT_EQ(out.TakeStoredBytes(), Stored(pin));
}

}  // namespace
